#pragma once

#include <QString>

// One instrument that answered discovery. The connect page keeps a list of
// them; WM_CONNECT_INSTRUMENT carries a heap copy (new InstrumentEntry) that
// the main dialog's connect handler deletes.
struct InstrumentEntry
{
    QString name;
    // The sender's address text as the socket layer gives it (dotted IPv4).
    QString address;
    // 0: the instrument can be connected.
    int status = 0;
    // 0 "4100", 1 "4200", 2 "5300", 3 "5300T".
    int model = 0;
    // Discovery ticks since the last reply.
    int age = 0;
    InstrumentEntry* next = nullptr;
    InstrumentEntry* previous = nullptr;
};
