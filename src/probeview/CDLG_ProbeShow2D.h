#pragma once

#include "bscan/CViewTransformer.h"
#include "ui/CDialogNC.h"
#include "ui/CParamPageTable.h"

#include <QImage>
#include <QString>

#include <array>

class CInstrumentSetup;
class CParamControl;
class CProbeStraight;
class CSmallButton;
class QLabel;

// The probe of a one-row setup, seen from the side on its delay line: the
// probe's parameters read-only, a legend picture, the drawing with the
// element ticks and EXPORT, which writes the probe to a ".dbs" file.
//
//     CDLG_ProbeShow2D dlg(page);
//     dlg.m_setup = setup;
//     DoModalOverGray(owner, &dlg);
class CDLG_ProbeShow2D : public CDialogNC
{
public:
    static constexpr int Width = 800;
    static constexpr int Height = 470;
    static constexpr int SlotCount = 12;
    static constexpr int IdClose = 1009;
    static constexpr int IdExport = 1366;
    static constexpr int IdLegend = 312;
    static constexpr QRect PictureRect{5, 10, 507, 239};

    explicit CDLG_ProbeShow2D(QWidget* parent);
    ~CDLG_ProbeShow2D() override;

    BOOL OnInitDialog() override;
    // Draws the side view into the picture.
    void DrawSchematic();
    // Asks for a file name and writes the probe export there.
    void OnExport();

    const QImage& Picture() const { return m_picture; }
    const QString& ExportFolder() const { return m_exportFolder; }
    CParamControl* ParamControl(int slot) const { return m_params[std::size_t(slot)]; }
    CSmallButton* Button(int id) const;
    QLabel* Legend() const { return m_legend; }

protected:
    void OnPaintClient(QPainter& painter) override;
    void OnDestroy() override;
    void showEvent(QShowEvent* e) override;

private:
    LRESULT OnKeypadKey(WPARAM key, LPARAM);
    CProbeStraight* probe() const;

    std::array<CParamControl*, SlotCount> m_params{};
    CParamPageTable m_paramTable;
    QLabel* m_legend;
    CSmallButton* m_close;
    CSmallButton* m_export;
    QImage m_picture;
    CViewTransformer m_transformer;
    QString m_exportFolder;
};

// The legend picture of the probe dialogs: a probe on its delay line with
// the pitch, the offset, the width and the delay-line height marked.
QImage ProbeLegendPicture();

// Fills, from the seed, every pixel reachable without crossing a pixel of
// the border colour, with the fill colour; row by row with a stack of its
// own, so a large area cannot exhaust the call stack. A seed outside the
// image or on the border does nothing.
void FillBoundedArea(QImage& image, QPoint seed, QRgb fill, QRgb border);

// EXPORT of the probe dialogs: asks for a file in `folder` (proposing the
// next free prefix + number + "." + extension), writes the probe export
// there atomically (a failure is shown and the old file kept) and makes the
// chosen folder the next export's.
void ExportProbe(CDialogNC* owner, const CProbeStraight& probe, QString& folder, const QString& prefix,
                 const QString& extension);

// View -> Probe of the post-processing page for a one-row setup: runs the
// dialog modally over the owner.
void ShowProbe2D(QWidget* owner, CInstrumentSetup* setup);
