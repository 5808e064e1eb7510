/*
 * Compile-time text constants for the version string and the product title.
 */
#pragma once

// Program-wide texts.
inline constexpr const char* kVersionText = "V:0.99d8";
inline constexpr const char* kProductTitle = "KORVANE GPSWisp ";
