/*
 * Serialises the probe in memory first, because its length goes before its bytes, and touches the
 * file only when that succeeded.
 */
#include "setup/ProbeExport.h"

#include "platform/AtomicFile.h"
#include "platform/BinaryWriter.h"
#include "setup/CProbeStraight.h"

QByteArray BuildProbeExport(const CProbeStraight& probe)
{
    platform::BinaryWriter file;
    probe.SaveToStream(file);
    // The empty array means failure; a finished export holds at least its two leading integers.
    if (!file.ok())
        return {};
    platform::BinaryWriter out;
    out.i32(1);
    out.i32(static_cast<std::int32_t>(file.data().size()));
    out.raw(file.data());
    return out.ok() ? out.data() : QByteArray();
}

bool WriteProbeExport(const QString& path, const CProbeStraight& probe, QString* error)
{
    const QByteArray bytes = BuildProbeExport(probe);
    if (bytes.isEmpty()) {
        if (error)
            *error = QStringLiteral("The probe name is too long to be stored.");
        return false;
    }
    return platform::WriteFileAtomically(path, bytes, error);
}
