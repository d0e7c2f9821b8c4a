#pragma once

#include "app/FrontEnd.h"

// A front end that shows nothing; a test's window overrides only what it watches.
class SilentFrontEnd : public FrontEnd {
public:
    void ShowConnectionState(ConnectionState) override {}
    void ShowPacketCount(int32_t) override {}
    void ShowEmailStatus(const QString&) override {}
    void ShowMessage(const QString&) override {}
    void ShowError(const QString&) override {}
};
