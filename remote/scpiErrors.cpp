// The standard text of each error code, and of each class for a code without one.
#include "remote/scpiErrors.h"

namespace {

// Turns an error code into text in two steps, an exact row first and then the hundred the code
// falls in, so a lookup never returns null. The texts are string literals: they outlive every
// caller and must not be freed.
struct ErrorText {
  int         code;
  const char* text;
};

// A code without a row loses its own wording: lacking its row, -222 would read "Execution error".
const ErrorText errorTexts[] = {
    {0, "No error"},
    {scpiCommandError, "Command error"},
    {scpiSyntaxError, "Syntax error"},
    {scpiDataTypeError, "Data type error"},
    {scpiParamNotAllowed, "Parameter not allowed"},
    {scpiMissingParam, "Missing parameter"},
    {scpiUndefinedHeader, "Undefined header"},
    {scpiSuffixOutOfRange, "Header suffix out of range"},
    {scpiInvalidSuffix, "Invalid suffix"},
    {scpiSuffixNotAllowed, "Suffix not allowed"},
    {scpiExecutionError, "Execution error"},
    {scpiTriggerIgnored, "Trigger ignored"},
    {scpiSettingsConflict, "Settings conflict"},
    {scpiOutOfRange, "Data out of range"},
    {scpiTooMuchData, "Too much data"},
    {scpiMassStorageError, "Mass storage error"},
    {scpiFileNotFound, "File name not found"},
    {scpiFileNameError, "File name error"},
    {scpiQueueOverflow, "Queue overflow"},
};

}  // namespace

const char* scpiErrorText(int code) {
  for (const ErrorText& e : errorTexts)
    if (e.code == code) return e.text;
  // Each class includes its round number and stops before the next: -400 lands here, -399 one line
  // below.
  if (code <= -400 && code > -500) return "Query error";
  if (code <= -300 && code > -400) return "Device-specific error";
  if (code <= -200 && code > -300) return "Execution error";
  // Takes -101 to -199 without a row, such as -120, and also anything outside the ranges above,
  // such as -500 or a positive code.
  return "Command error";
}
