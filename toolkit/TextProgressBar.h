#pragma once
// The text progress bar: a filled part and an empty part in two colours with
// a centred text, either the caption or the filled percentage ("50%"), drawn
// in the opposite colour over each part so it stays readable over both. It
// keeps position, range and step itself; the position is not limited to the
// range. Used for the session window's transfer and quota bars and the
// updater's progress.
#include <QColor>
#include <QWidget>

namespace bv::tk {

class CPercentProgressCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CPercentProgressCtrl(QWidget* parent = nullptr);

    void SetRange(int lower, int upper);
    void GetRange(int& lower, int& upper) const;
    // Returns the previous position; repaints only when the filled width changes.
    int SetPos(int pos);
    int GetPos() const { return m_pos; }
    int StepIt() { return SetPos(m_pos + m_step); }
    int OffsetPos(int n) { return SetPos(m_pos + n); }
    int SetStep(int step);

    // A caption replaces the percentage; an empty one shows the percentage again.
    void SetCaption(const QString& text);
    QString Caption() const { return m_caption; }
    void SetShowText(bool on);
    bool ShowText() const { return m_showText; }
    // The text without a caption, "%d%%" standing for the percentage ("%d%%"
    // unless set: "50%").
    void SetPercentFormat(const QString& format);

    void SetBarColor(QColor c);
    void SetBkColor(QColor c);
    void SetTextColorOverEmpty(QColor c);
    void SetTextColorOverBar(QColor c);
    QColor BarColor() const { return m_barColour; }
    QColor BkColor() const { return m_bkColour; }
    QColor TextColorOverEmpty() const { return m_textOverEmpty; }
    QColor TextColorOverBar() const { return m_textOverBar; }

    // The filled width in pixels for the current client width (0 for an empty range).
    int FilledWidth() const;
    // The text the bar shows now ("" for an empty range or with text off).
    QString DisplayText() const;
    // How many repaints SetPos asked for (for tests and the benchmark).
    int RepaintRequests() const { return m_repaints; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    double Fraction() const;
    int m_pos = 0, m_step = 1, m_upper = 100, m_lower = 0;
    QString m_caption;
    QString m_percentFormat = QStringLiteral("%d%%");
    bool m_showText = true;
    int m_lastFilled = -1;
    int m_repaints = 0;
    QColor m_barColour, m_bkColour, m_textOverEmpty, m_textOverBar;
};

} // namespace bv::tk
