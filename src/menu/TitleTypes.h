#pragma once

// The numbers that name what the status-item title shows; the reading entries of the
// status menu carry them as tags.
namespace TitleTypes {

inline constexpr int Count = 11;
inline constexpr int CPU = 1;
inline constexpr int Battery = 4;
inline constexpr int ToggleMode = 7;
inline constexpr int IconMode = 8;
inline constexpr int BusiestProcess = 9;
inline constexpr int Temperature = 10;
inline constexpr int Fan = 11;

} // namespace TitleTypes
