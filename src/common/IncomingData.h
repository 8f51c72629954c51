#pragma once

#include <cstdint>
#include <vector>

// One received data frame as the pages see it. A record carries only the
// fields of its code: a frame made for the queue starts with every field 0
// and no axis counts; the session's direct frame keeps the values of earlier
// frames.
struct INCOMING_DATA
{
    std::int32_t sampleCount = 0;
    // sampleCount signed 16-bit samples, owned by the record.
    std::vector<std::int16_t> samples;
    // First trailing value of CMD_ASCAN_DATA_EX and CMD_ASCAN_ENCODER_DATA
    // (0 closes the encoder dialogs).
    std::int32_t frameStatus = 0;
    // Second and third trailing values of CMD_ASCAN_DATA_EX.
    std::uint32_t value1 = 0;
    std::uint32_t value2 = 0;
    // Encoder status bits of CMD_ASCAN_ENCODER_DATA.
    std::int32_t encoderStatus = 0;
    // X, Y and third-axis counts of CMD_ASCAN_ENCODER_DATA; empty otherwise.
    std::vector<std::int32_t> axisCounts;
};
