#pragma once

#include "setup/SessionSetup.h"
#include "setup/ParamDirectory.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class CAScanPainter;
class CColorRepresentation;
class CGainCorrManager;
class CInstrumentSession;
class CParamCollection;
class CProbeStraight;
class CPulrecParam;
class CRaysManager;
class CScanParamsKrt;
class CShotsManager;
struct CROIData;
struct INCOMING_DATA;

// One complete inspection setup: the parameter sets of the pulser/receiver,
// probe, gates and focal law (and for the KRT scan types the KRT cycle and
// the ray store), the shot table, gain correction and palette, the image
// orientation flags and the registry key under which it persists.
//
// A setup created with linkToSession joins the acquisition session of the
// UI context that creates it and leaves it when destroyed; only the setup of
// the main context that is not a stored scan's drives the instrument
// (IsLive).
class CInstrumentSetup : public lnk::SessionSetup
{
public:
    // Setup types.
    enum Type { TypeEmpty = 0, TypeGeneral = 5, TypeKrt = 6, TypeGeneral49 = 49, TypeKrtLinear = 60 };
    // Submodes.
    enum Submode { SubmodeGeneral = 0, SubmodeLiveKrt = 4, SubmodeStoredScan = 5 };
    // Component slots (4 and 7 stay empty).
    enum Slot { SlotPulrec = 0, SlotProbe = 1, SlotMeasure = 2, SlotFocalLaw = 3,
                SlotScanParams = 5, SlotRays = 6, SlotCount = 8 };

    static const char16_t* ProductKey();   // "Software\TARVEN\Kelmora"

    CInstrumentSetup(int type, int submode, int storedScan, bool linkToSession);
    virtual ~CInstrumentSetup();
    CInstrumentSetup(const CInstrumentSetup&) = delete;
    CInstrumentSetup& operator=(const CInstrumentSetup&) = delete;

    // Makes the components of the type and loads them from the registry.
    void BuildComponents(int type, int submode);
    // Takes the four base components (any may be null) into slots 0 to 3 and
    // initialises them: pulser/receiver, probe, measurement, focal law.
    void AttachComponents(CParamCollection* pulrec, CParamCollection* probe,
                          CParamCollection* measure, CParamCollection* focalLaw);

    // An empty subKey means the main key.
    void SaveToRegistry(const QString& subKey, bool makeLoadedKeyMain);
    // key and olderKey below the product key when prefix is set.
    void LoadFromRegistry(const QString& key, const QString& olderKey, bool prefix);

    void SetFilePath(const QString& path, const QString& secondName);
    // The whole path, or only the part after its last folder separator.
    QString GetFilePath(bool full) const;
    // The bytes of the file at the file path, read by the page that chose
    // it (off its thread, where the operator could leave the read), for
    // the page the setup is handed to; that page takes them once.
    void SetFileBytes(QByteArray bytes) { m_fileBytes = std::move(bytes); }
    QByteArray TakeFileBytes() { return std::exchange(m_fileBytes, QByteArray()); }
    const QString& GetSecondName() const { return m_secondName; }

    // Makes shot n current in the ray store and the shot table.
    void SelectShot(int n);
    // n rays and n shots.
    void SetShotCount(int n);
    bool IsOtherType() const;

    // Adds a parameter to the directory; returns its position.
    int RegisterParam(CParamCollection* set, const CPulrecParam& record);
    const setup::ParamDirectory& GetDirectory() const { return m_directory; }
    // The record of that id in any of the setup's sets, or null.
    CPulrecParam* FindParam(int id) const;

    // Software TCG: while the pulser/receiver's DACMode is 2, every sample of
    // every shot above 40 (in RF display also below -40) is scaled by the
    // depth gain curve. Shots whose samples would lie outside the
    // sampleCount samples given are left alone.
    void ApplyGainCurve(int shotCount, const std::uint16_t* lengths, const std::int32_t* offsets,
                        std::int16_t* samples, int sampleCount);
    // The same over a frame, with the shot table's lengths and offsets.
    void ApplyGainCurveToShots(std::int16_t* samples, int sampleCount);
    void ApplyGainCurveToShots(INCOMING_DATA* frame);

    // The point table of the B-scan file: count entries of three words, of
    // which the first two are kept; fewer than 3 entries leave it empty.
    void SetPointTable(const std::int32_t* entries, int count);
    int GetPointCount() const { return static_cast<int>(m_points.size()); }
    // The 32-bit value stored with the point table (0 in a new setup).
    std::int32_t pointTableValue = 0;
    const std::array<std::int32_t, 3>* GetPoints() const { return m_points.empty() ? nullptr : m_points.data(); }

    // Identity.
    int GetType() const { return m_type; }
    int GetSubmode() const { return m_submode; }
    void SetSubmode(int submode) { m_submode = submode; }
    bool IsStoredScan() const { return m_storedScan != 0; }
    // A stored scan's setup writes its palette to the settings at its end,
    // as the page that shows it leaves them. One a load reads into is not a
    // page's: it writes nothing until a page takes it as its own.
    void SetWritesSettingsAtEnd(bool writes) { m_writesSettingsAtEnd = writes; }
    bool IsUnsupported() const { return m_unsupported != 0; }
    bool IsInch() const { return m_inch != 0; }
    float GetUnitFactor() const { return m_unitFactor; }
    const QString& GetMainKey() const { return m_mainKey; }
    const QString& GetLoadedKey() const { return m_loadedKey; }

    // Components (null when the type has none in that slot).
    CParamCollection* GetComponent(int slot) const;
    CParamCollection* GetPulrec() const { return GetComponent(SlotPulrec); }
    CProbeStraight* GetProbe() const;
    CParamCollection* GetMeasure() const { return GetComponent(SlotMeasure); }
    CParamCollection* GetFocalLaw() const { return GetComponent(SlotFocalLaw); }
    CScanParamsKrt* GetScanParams() const;
    CRaysManager* GetRays() const;
    CShotsManager* GetShots() const { return m_shots.get(); }
    CGainCorrManager* GetGainCorrection() const { return m_gainCorrection.get(); }
    CColorRepresentation* GetPalette() const { return m_palette.get(); }

    // The session the setup is linked into (null: none).
    CInstrumentSession* GetSession() const { return m_session; }
    void SetSession(CInstrumentSession* session) { m_session = session; }
    // Linked into the main context's session and not a stored scan's setup:
    // the one setup whose changes reach the instrument.
    bool IsLive() const;

    // What the session reads to upload the shot table.
    bool SessionEnabled() const override { return enabled != 0; }
    int SessionShotCount() const override;
    const std::uint8_t* SessionShotRecords() const override;
    const std::uint16_t* SessionShotLengths() const override;

    // Words of the pages that show the setup (0 or none at construction).
    std::int32_t coupling = 0;          // registry key gets "\Coupling"
    std::int32_t flipped = 0;           // persisted as "Fliped"
    std::int32_t verticallyFlipped = 0; // "VerFliped"
    std::int32_t rotated = 0;           // "Rotated"
    std::int32_t zeroIncidence = 0;     // set by the focal law
    std::int32_t enabled = 1;           // shots take part in the session's table
    std::int32_t probeCalibration = 99;
    std::int32_t keepPaletteOnLoad = 0;
    std::int32_t roiActive = 0;
    CROIData* roi = nullptr;            // owned by the KRT B-scan page
    std::int32_t shotTableMode = 0;     // stored with the focal law
    CAScanPainter* ascanControl = nullptr;   // not owned
    std::unique_ptr<CPulrecParam> extraParam;

private:
    void deleteComponents();
    void readFromKey(const QString& path);
    void applyComponents();

    CInstrumentSession* m_session = nullptr;
    std::array<CParamCollection*, SlotCount> m_components{};
    std::unique_ptr<CGainCorrManager> m_gainCorrection;
    std::unique_ptr<CShotsManager> m_shots;
    std::unique_ptr<CColorRepresentation> m_palette;
    std::int32_t m_storedScan = 0;
    bool m_writesSettingsAtEnd = true;
    std::int32_t m_type = 0;
    std::int32_t m_submode = 0;
    std::int32_t m_inch = 0;
    float m_unitFactor = 1.0f;
    QString m_filePath;
    QByteArray m_fileBytes;
    QString m_secondName;
    QString m_loadedKey;
    QString m_mainKey;
    setup::ParamDirectory m_directory;
    std::int32_t m_unsupported = 0;
    std::vector<std::array<std::int32_t, 3>> m_points;
};
