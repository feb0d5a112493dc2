// The error codes this instrument queues (SCPI's standard numbers) and their standard texts.
#pragma once

constexpr int scpiCommandError     = -100;
constexpr int scpiSyntaxError      = -102;
constexpr int scpiDataTypeError    = -104;
constexpr int scpiParamNotAllowed  = -108;
constexpr int scpiMissingParam     = -109;
constexpr int scpiUndefinedHeader  = -113;
constexpr int scpiSuffixOutOfRange = -114;
constexpr int scpiInvalidSuffix    = -131;
constexpr int scpiSuffixNotAllowed = -138;
constexpr int scpiExecutionError   = -200;
constexpr int scpiTriggerIgnored   = -211;
constexpr int scpiSettingsConflict = -221;
constexpr int scpiOutOfRange       = -222;
constexpr int scpiTooMuchData      = -223;
constexpr int scpiMassStorageError = -250;
constexpr int scpiFileNotFound     = -256;
constexpr int scpiFileNameError    = -257;
constexpr int scpiQueueOverflow    = -350;

const char* scpiErrorText(int code);   // "Syntax error"; a code of no row: its class's text
