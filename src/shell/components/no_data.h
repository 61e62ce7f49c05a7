// The centred empty state of a list, or its loading dots.
#pragma once

#include <QVariantAnimation>
#include <QWidget>

class DotSpinner;
class QLabel;

class NoData : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCycleMs = 1400;
    // Passed to the spinner as it stands, without the r() scaling that the picture's size gets.
    static constexpr qreal kSpinnerSize = 20;

    explicit NoData(bool loading, QWidget *parent = nullptr);

    bool isLoading() const { return m_loading; }
    void setLoading(bool loading);
    QLabel *titleLabel() const { return m_title; }
    QWidget *picture() const { return m_picture; }
    QWidget *spinner() const;

private:
    // Follows the last setLoading call, not the actual visibility of the children.
    bool m_loading;
    DotSpinner *m_spinner;
    // A plain QWidget is enough, as only its visibility changes after construction.
    QWidget *m_picture;
    QLabel *m_title;
};
