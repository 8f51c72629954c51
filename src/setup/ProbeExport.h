#pragma once

#include <QByteArray>
#include <QString>

class CProbeStraight;

// The probe export files (".dbs" from the side view, ".dbd" from the
// two-row view): int32 1, int32 N, then the N bytes of the probe file.
QByteArray BuildProbeExport(const CProbeStraight& probe);

// Writes the export as the whole content of `path` and nothing else; on
// failure the file at `path` is left as it was and *error says why.
bool WriteProbeExport(const QString& path, const CProbeStraight& probe, QString* error = nullptr);
