#pragma once

#include "common/FileRefusal.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

// The bytes of a file the operator named, read whole once its first bytes
// and its size have said that the rest is worth reading.
struct FileBytes
{
    std::int16_t code = LoadUnreadable;   // a FileLoadCode; the bytes only for LoadAccepted
    QByteArray data;
};

// What a file of one kind may be, checked before its bytes are read.
struct FileBytesRule
{
    // The most a file of the kind can hold: a larger one is refused by its
    // size before a byte of it is read (OpenRegularFile).
    qint64 largest = 0;
    // How many first bytes `head` is shown (fewer when the file is shorter).
    int headBytes = 0;
    // The kind's check of the first bytes and the file's size (lengths the
    // head declares): LoadAccepted when the rest is worth reading, else the
    // refusal. None: any first bytes will do.
    std::function<std::int16_t(QByteArrayView head, qint64 size)> head;
    // Memory the content takes per byte of the file: its bytes and what
    // the reader makes of them.
    int memoryPerByte = 2;
    // The memory the program can have; below zero, the system's
    // (platform::MemoryTheProgramCanHave). A file whose content could not
    // fit is refused (LoadTooLargeForMemory) before memory is taken for it.
    qint64 memory = -1;
};

// Reads the file at `path` by `rule`. Touches nothing but the file, so it
// may run on a thread of its own; once `left` is set (the read was left
// behind) it stops at its next piece and gives LoadUnreadable. Memory that
// runs out gives LoadNoMemory, never an exception.
FileBytes ReadFileBytes(const QString& path, const FileBytesRule& rule, const std::atomic<bool>* left = nullptr);
