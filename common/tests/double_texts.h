// Doubles as every JSON output of the three programs must show them: a JSON literal that reads
// as a double, and the one text it is written back as (the fewest digits that read back; plain
// decimal from 1e-5 up to 1e16, a whole value with ".0"; otherwise an exponent without "+" or
// leading zeros). The literals are spelled unlike their texts, so the texts come from the values.
#pragma once

namespace json_testing {

struct DoubleText {
  const char* literal;
  const char* text;
};

inline constexpr DoubleText kDoubleTexts[] = {
    {"1e-7", "1e-7"},
    {"-25e-9", "-2.5e-8"},
    {"0.000001", "1e-6"},
    {"1E-5", "0.00001"},
    {"1.23e-4", "0.000123"},
    {"15e-1", "1.5"},
    {"1e3", "1000.0"},
    {"1e+5", "100000.0"},
    {"1e15", "1000000000000000.0"},
    {"10000000000000000.0", "1e16"},
    {"1e21", "1e21"},
    {"1.50e300", "1.5e300"},
    {"123456.7890", "123456.789"},
    {"-0.0", "-0.0"},
};

}  // namespace json_testing
