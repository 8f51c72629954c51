#pragma once

class CParamCollection;

// One parameter of a setup's directory: controls and page tables find a
// parameter by id through it.
struct ParamDirectoryEntry
{
    short id = -1;
    CParamCollection* set = nullptr;
    short index = -1;   // of the record in its set
};
