// The work screen: the service's tools as cards, the cached list at once and the fetched one
// when it comes, with a pull-down refresh and the plus menu.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <qcorotask.h>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class WorkAddMenu;

class SmartScreenPage : public QWidget {
    Q_OBJECT
public:
    enum class Header { idle, armed, refreshing, completed };
    // Wheel travel at the top of the list (in eighths of a degree) that arms the refresh.
    static constexpr int kArmDelta = 240;
    // A pull ends when the wheel has been still this long; tests shorten it.
    static inline int pullEndMs = 300;
    static inline int completedShowMs = 800;

    explicit SmartScreenPage(QWidget *parent = nullptr);

    Header header() const { return m_header; }
    // The header's text for a state.
    static QString headerText(Header state);
    QLabel *headerLabel() const { return m_headerLabel; }
    QScrollArea *scrollArea() const { return m_scroll; }
    WorkAddMenu *addMenu() const { return m_addMenu; }
    QWidget *list() const { return m_list; }

    // The pull-down refresh.
    QCoro::Task<> loadData();

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;
    void paintEvent(QPaintEvent *) override;

private:
    void rebuild();
    void setHeader(Header state, bool shown);
    void pullEnded();

    Header m_header = Header::idle;
    int m_pull = 0; // wheel travel of this pull
    QTimer m_pullEnd;
    QLabel *m_headerLabel = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_host = nullptr;
    QPointer<QWidget> m_list;
    WorkAddMenu *m_addMenu = nullptr;
};
