#pragma once

#include "cscan/ScanRecorder.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class CBaseMeasure;
class CInstrumentSetup;
class CPulrecParam;

namespace cscan {

// The evaluation of a scan's shots with the gates of a setup. Every frame
// is evaluated on a private copy of the setup: BeginFrame takes over the
// source's parameters, gates, shot table and rays, and each shot then sets
// range, display delay, gate A width, aperture and current shot on the copy
// only. The copy belongs to no acquisition session, so nothing it does
// reaches the instrument, and the source (the live setup of the page or a
// stored scan's) is only read. The source must outlive the evaluator.
class SetupShotEvaluator : public ShotEvaluator
{
public:
    explicit SetupShotEvaluator(const CInstrumentSetup& source);
    ~SetupShotEvaluator() override;
    SetupShotEvaluator(const SetupShotEvaluator&) = delete;
    SetupShotEvaluator& operator=(const SetupShotEvaluator&) = delete;

    // False when the source has no gate set to evaluate with; every shot
    // then gives no echo.
    bool IsUsable() const;

    void BeginFrame() override;
    void EndFrame() override;
    ShotRay PrepareShot(int shot) override;
    int ExtractEchoes(int shot, const std::int16_t* samples, int count, EchoItem* items, int capacity) override;

    // The copy the shots are evaluated on (for inspection).
    const CInstrumentSetup& EvaluationSetup() const { return *m_copy; }

private:
    void syncCopy();
    void setCopyValue(CPulrecParam* p, float v);

    const CInstrumentSetup& m_source;
    std::unique_ptr<CInstrumentSetup> m_copy;
    CBaseMeasure* m_measure = nullptr;   // the copy's
    bool m_inFrame = false;
    bool m_regionMode = false;
    bool m_postGain = false;
    float m_incidence = 0.0f;
    float m_aStart = 0.0f;
    float m_aWidth = 0.0f;
    int m_cycleStart = 1;
    int m_emitStart = 1;
    int m_rcvStart = 1;
    bool m_twoRows = false;
    bool m_pitchCatch = false;
    int m_display = 0;
    float m_postGainDb = 0.0f;
    std::array<float, 400> m_dac{};
    std::vector<std::int16_t> m_work;
};

} // namespace cscan
