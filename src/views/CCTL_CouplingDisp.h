#pragma once

#include <QImage>
#include <QWidget>

// The coupling warning strip: a red box with a black frame and the yellow
// language text 546 centred in it. Pages create, paint and hide it; nothing
// shows it again.
class CCTL_CouplingDisp : public QWidget
{
public:
    static constexpr const char* ClassName = "CouplingDisp";
    static constexpr int TextId = 546;

    explicit CCTL_CouplingDisp(QWidget* parent = nullptr);

    // Draws the strip into the buffer and shows it; nothing before the
    // first resize made a buffer.
    void Paint();

    const QImage& Buffer() const { return m_buffer; }
    // Where Paint put the text (tests): its bounding box in the buffer.
    QRect TextRect() const { return m_textRect; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void createBuffer();

    QImage m_buffer;
    QFont m_font;
    QRect m_textRect;
    int m_width = 0;
    int m_height = 0;
};
