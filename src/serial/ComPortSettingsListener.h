#pragma once

// What a port's settings part (parity, flow control, timeouts, queue sizes) tells the port it
// belongs to when one of its values changes, so that the port applies the change to an open
// device. A part that belongs to no port (a copy being edited) tells no one.
class ComPortSettingsListener {
public:
    virtual void LineSettingsChanged() = 0;
    virtual void TimeoutsChanged() = 0;
    virtual void QueueSizesChanged() = 0;

protected:
    ~ComPortSettingsListener() = default;
};
