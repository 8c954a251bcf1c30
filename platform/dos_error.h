#pragma once
// DOS error numbers, as the unpacker and the configurator report them and use them as
// their exit codes.
namespace platform {

namespace dos_error {
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kInvalidHandle = 6;
constexpr int kNotEnoughMemory = 8;
constexpr int kDiskFull = 101;
constexpr int kInvalidNumericFormat = 106;
constexpr int kRangeError = 201;
}  // namespace dos_error

// The DOS error number for an errno value; errors DOS had no number for report 5.
int dos_error_from_errno(int err);

}  // namespace platform
