#pragma once

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

namespace corvane::test {

// Stands in for the desktop's browser while it lives: every file the program asks the
// desktop to open is recorded here instead, so no test opens anything on the machine. The
// newest one records; when it goes, the one made before it records again.
class OpenedUrls final : public QObject {
    Q_OBJECT

public:
    OpenedUrls()
        : m_before(current())
    {
        current() = this;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open");
    }
    ~OpenedUrls() override
    {
        current() = m_before;
        if (m_before)
            QDesktopServices::setUrlHandler(QStringLiteral("file"), m_before, "open");
        else
            QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }

    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl &url) { urls << url; }

private:
    static OpenedUrls *&current()
    {
        static OpenedUrls *newest = nullptr;
        return newest;
    }
    OpenedUrls *m_before;
};

} // namespace corvane::test
