/*
 * Declares the serial port's enumerations as one-byte enums numbered from 0, plus EnumSet sets
 * over TComEvent, TComError, TStoredProp and TComSignal, in which each member's value is its bit
 * position.
 */
#pragma once

#include "serial/EnumSet.h"

#include <cstdint>

// The serial port's enumerations. Members are in declaration order, the first has the value 0;
// the settings file and the setup dialog rely on that order (see ComPortText.h).

enum class TBaudRate : uint8_t {
    // brCustom is 0, which ComPortText maps to the text "Custom" and the rate 0.
    brCustom,
    br110,
    br300,
    br600,
    br1200,
    br2400,
    br4800,
    br9600,
    br14400,
    br19200,
    br38400,
    br56000,
    br57600,
    br115200,
    br128000,
    br256000,
};

enum class TStopBits : uint8_t { sbOneStopBit, sbOne5StopBits, sbTwoStopBits };

enum class TDataBits : uint8_t { dbFive, dbSix, dbSeven, dbEight };

enum class TParityBits : uint8_t { prNone, prOdd, prEven, prMark, prSpace };

enum class TFlowControl : uint8_t { fcHardware, fcSoftware, fcNone, fcCustom };

enum class TDTRFlowControl : uint8_t { dtrDisable, dtrEnable, dtrHandshake };

enum class TRTSFlowControl : uint8_t { rtsDisable, rtsEnable, rtsHandshake, rtsToggle };

// evRxChar is bit 0 of a TComEvents and evRx80Full is bit 9, well within EnumSet's 32 members.
enum class TComEvent : uint8_t {
    evRxChar,
    evTxEmpty,
    evRxFlag,
    evRing,
    evBreak,
    evCTS,
    evDSR,
    evError,
    evRLSD,
    evRx80Full,
};
using TComEvents = EnumSet<TComEvent>;

enum class TComError : uint8_t {
    ceFrame,
    ceRxParity,
    ceOverrun,
    ceBreak,
    ceIO,
    ceMode,
    ceRxOver,
    ceTxFull,
};
using TComErrors = EnumSet<TComError>;

enum class TSyncMethod : uint8_t { smThreadSync, smWindowSync, smNone };

// Members map to bits here too: {spBasic, spTimeouts} has Bits() 0b1001, that is 9.
enum class TStoredProp : uint8_t {
    spBasic,
    spFlowControl,
    spBuffer,
    spTimeouts,
    spParity,
    spOthers,
};
using TStoredProps = EnumSet<TStoredProp>;

// Modem line signals that LineSignals reports as on.
enum class TComSignal : uint8_t { csCTS, csDSR, csRing, csRLSD };
using TComSignals = EnumSet<TComSignal>;

// Holds all ten events, so its Bits() are 0x3FF.
inline constexpr TComEvents AllComEvents{
    TComEvent::evRxChar, TComEvent::evTxEmpty,  TComEvent::evRxFlag, TComEvent::evRing,
    TComEvent::evBreak,  TComEvent::evCTS,      TComEvent::evDSR,    TComEvent::evError,
    TComEvent::evRLSD,   TComEvent::evRx80Full,
};
