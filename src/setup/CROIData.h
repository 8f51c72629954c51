#pragma once

// The pulser/receiver's range and display delay from before a region of
// interest limited them to gate A; the KRT B-scan page creates and deletes
// the record and gives the values back when it leaves.
struct CROIData
{
    float range = 0.0f;
    float displayDelay = 0.0f;
};
