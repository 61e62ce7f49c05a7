/*
 * Turns a JSON tip document into plain and link pieces and shows them in one rich-text label.
 * setText() parses the document through createTextList(), and html() renders the pieces, giving a
 * link its position in the list as address. A click brings that index back to activatePiece(),
 * which looks up the real link, emits it and hands it to the router. Pieces and shown text are
 * rebuilt together, so the indexes in the label match the list.
 */
#include "shell/components/tip_text.h"

#include "foundation/app_router.h"
#include "foundation/console.h"
#include "foundation/lg.h"
#include "shell/components/quil_font.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {
// Thrown and caught within createTextList(); the message goes to the console line.
struct TipError {
    QString message;
};

// A missing key gives an empty text, while a present value of another type, JSON null included,
// throws TipError.
QString textValue(const QJsonObject &obj, const QString &key)
{
    const auto it = obj.constFind(key);
    if (it == obj.constEnd() || it->isUndefined())
        return QString();
    if (!it->isString())
        throw TipError { QStringLiteral("'%1' is not a text").arg(key) };
    return it->toString();
}
} // namespace

TipText::TipText(const QString &text, const TextStyle &style, Qt::Alignment textAlign,
    const QColor &linkColor, QWidget *parent)
    : QWidget(parent)
    , m_style(style)
    , m_linkColor(linkColor)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::RichText);
    m_label->setWordWrap(true);
    m_label->setAlignment(textAlign | Qt::AlignVCenter);
    m_label->setOpenExternalLinks(false);
    m_label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    m_label->setFont(QuilFont::fromStyle(m_style));
    QPalette pal = m_label->palette();
    pal.setColor(QPalette::WindowText, m_style.color);
    pal.setColor(QPalette::Link, m_linkColor);
    m_label->setPalette(pal);
    layout->addWidget(m_label);
    // The anchor names only the piece's index; the link itself never comes from the shown text.
    connect(m_label, &QLabel::linkActivated, this, [this](const QString &href) {
        bool ok = false;
        const int index = href.toInt(&ok);
        if (ok)
            activatePiece(index);
    });
    setText(text);
}

void TipText::setText(const QString &text)
{
    m_text = text;
    rebuild();
}

void TipText::rebuild()
{
    // The pieces must be replaced first, since html() reads them.
    m_pieces = createTextList(m_text);
    m_label->setText(html());
}

QString TipText::html() const
{
    QString out;
    const QString color = m_linkColor.name(QColor::HexRgb);
    for (int i = 0; i < m_pieces.size(); ++i) {
        const TipPiece &piece = m_pieces[i];
        QString escaped = piece.text.toHtmlEscaped();
        escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        // The index goes in first; colour and text are then filled in a single pass, so a percent
        // sign with a digit inside the text is not taken for a place marker.
        if (piece.isLink)
            out += QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:none;\">%3</a>")
                       .arg(i)
                       .arg(color, escaped);
        else
            out += escaped;
    }
    return out;
}

void TipText::activatePiece(int index)
{
    if (index < 0 || index >= m_pieces.size())
        return;
    const TipPiece &piece = m_pieces[index];
    if (!piece.isLink || piece.link.isEmpty())
        return;
    // Copied before the signal: a slot may call setText(), which replaces the list and leaves the
    // piece reference dangling.
    const QString link = piece.link;
    emit linkActivated(link);
    AppRouter::navigateTo(link);
}

QList<TipPiece> TipText::createTextList(const QString &text)
{
    static const QRegularExpression placeholder(QStringLiteral("%([a-zA-Z0-9_]+?)%"));
    QList<TipPiece> pieces;
    try {
        QJsonParseError err {};
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
        if (err.error != QJsonParseError::NoError)
            throw TipError { err.errorString() };
        if (!doc.isObject())
            throw TipError { QStringLiteral("not an object") };
        const QJsonObject obj = doc.object();
        // The sentence is looked up before the placeholders are searched, so the pieces follow the
        // order of the looked-up sentence.
        const QString sentence = lg(textValue(obj, QStringLiteral("text")));
        const QJsonValue paramsValue = obj.value(QStringLiteral("params"));
        const QJsonObject params = paramsValue.isObject() ? paramsValue.toObject() : QJsonObject();

        // End of the last match. "Hi %a%!" gives "Hi " (0 to 3), the replacement for a (3 to 6)
        // and the rest "!" from 6.
        qsizetype at = 0;
        auto it = placeholder.globalMatch(sentence);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            if (m.capturedStart() > at)
                pieces.append({ sentence.mid(at, m.capturedStart() - at), false, QString() });
            at = m.capturedEnd();

            // A plain string gives a link-coloured piece with no link. An unknown name gives a
            // piece with empty text, so the placeholder vanishes from the sentence.
            const QJsonValue entry = params.value(m.captured(1));
            QString replacement, link;
            if (entry.isString()) {
                replacement = entry.toString();
            } else if (entry.isObject()) {
                const QJsonObject e = entry.toObject();
                replacement = textValue(e, QStringLiteral("text"));
                link = textValue(e, QStringLiteral("link"));
            }
            pieces.append({ lg(replacement), true, link });
        }
        if (at < sentence.size())
            pieces.append({ sentence.mid(at), false, QString() });
    } catch (const TipError &e) {
        // Text that is not JSON at all also ends here and is shown as lg() returns it.
        pieces.append({ lg(text), false, QString() });
        Console::log(TzCustomTrace::here(),
            QStringLiteral("[tip] ==========创建tip_text出错：") + e.message);
    }
    return pieces;
}
