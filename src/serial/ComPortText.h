#pragma once

#include "serial/ComPortTypes.h"

#include <QString>
#include <QStringView>
#include <cstdint>

// Text forms of the port's settings: what the settings file stores and the setup dialog lists.
// Reading a text compares it with each member's text, folding only the letters a to z to upper
// case, and takes the first equal member; a text that matches none gives the type's fallback
// (br9600, sbOneStopBit, dbEight, prNone, fcCustom, dtrDisable, rtsDisable).

QString ToText(TBaudRate value);
QString ToText(TStopBits value);
QString ToText(TDataBits value);
QString ToText(TParityBits value);
QString ToText(TFlowControl value);
QString ToText(TDTRFlowControl value);
QString ToText(TRTSFlowControl value);

TBaudRate BaudRateFromText(QStringView text);
TStopBits StopBitsFromText(QStringView text);
TDataBits DataBitsFromText(QStringView text);
TParityBits ParityBitsFromText(QStringView text);
TFlowControl FlowControlFromText(QStringView text);
TDTRFlowControl DTRFlowControlFromText(QStringView text);
TRTSFlowControl RTSFlowControlFromText(QStringView text);

// "Yes" / "No"; a text reads as true exactly when it is "YES" after folding a to z.
QString BoolToText(bool value);
bool BoolFromText(QStringView text);

// A byte from 33 to 127 is the character itself, any other is "#" and its decimal value.
// Reading: empty gives 0; "#" followed by something gives that decimal number (0 when it is not
// one); any other text gives the code of its first character.
QString ByteToText(uint8_t value);
uint8_t ByteFromText(QStringView text);

// The line speed a member stands for in bits per second; 0 for brCustom.
int32_t BaudRateValue(TBaudRate value);

// The text with the letters a to z in upper case and every other character unchanged.
QString AsciiUpper(QStringView text);
