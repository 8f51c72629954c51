#pragma once

// Lengths in the program's two units. A setup works in millimetres or in
// inches; what it holds (parameters, ray lengths it answers, gates) is in
// its unit, while ray geometry, element positions and pictures are in
// millimetres. Each length is converted here, once, by the unit it is in.

namespace units {

inline constexpr double MmPerInch = 25.4;

// Millimetres in one of the unit.
constexpr double MmPerUnit(bool inch)
{
    return inch ? MmPerInch : 1.0;
}

// A length in the unit to millimetres, and back.
constexpr double ToMm(double length, bool inch)
{
    return length * MmPerUnit(inch);
}
constexpr double FromMm(double mm, bool inch)
{
    return mm / MmPerUnit(inch);
}
constexpr float ToMm(float length, bool inch)
{
    return static_cast<float>(ToMm(static_cast<double>(length), inch));
}
constexpr float FromMm(float mm, bool inch)
{
    return static_cast<float>(FromMm(static_cast<double>(mm), inch));
}

// Counts of steps in a length. Lengths and steps are decimals held in
// binary (0.04 in is 0.039999999...), so a quotient within a hair of a
// whole number is that number: 4 in at 0.04 in is 100 steps, as 100 mm at
// 1 mm is. Otherwise the steps that cover the length (a part step counts)
// or the whole steps within it. A step that is not above zero, or a
// quotient that is no number, gives 0.
double StepsCovering(double length, double step);
double StepsWithin(double length, double step);

} // namespace units
