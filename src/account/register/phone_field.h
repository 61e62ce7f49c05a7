// The phone entry of the account pages: a country picker (flag and "+" dial code) before the
// national number. It holds the dial code without "+" ("86" at first) and the number as typed.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class InputField;
class QuilButtonWidget;
class QLabel;

class PhoneField : public QWidget {
    Q_OBJECT
public:
    struct Country {
        QString region; // "CN"
        QString dialCode; // "86"
        QString name; // English
    };

    struct Options {
        QString hintText;
        QString iconAsset; // empty: no icon
    };

    explicit PhoneField(const Options &options, QWidget *parent = nullptr);

    // Every region the phone library knows, by English name.
    static const QList<Country> &countries();
    // Those whose name, region or dial code contains the query (any case); all for a blank one.
    static QList<Country> filter(const QList<Country> &all, const QString &query);
    // The country of a region code; none when unknown.
    static std::optional<Country> country(const QString &region);
    // A flag as the two regional indicator letters of the region code.
    static QString flag(const QString &region);

    QString region() const { return m_country.region; }
    QString countryNum() const { return m_country.dialCode; }
    QString phone() const;
    InputField *numberField() const { return m_number; }
    QuilButtonWidget *countryButton() const { return m_countryButton; }
    // The text before the number: flag and "+" dial code.
    QString countryText() const;

    // Takes the region (as a pick in the list does) and reports its dial code.
    void selectRegion(const QString &region);
    // Opens the searchable list; a pick selects its country.
    void openPicker();

signals:
    void countryNumChanged(const QString &dialCode);
    void phoneChanged(const QString &phone);

private:
    void refreshCountry();

    Country m_country;
    InputField *m_number = nullptr;
    QuilButtonWidget *m_countryButton = nullptr;
    QLabel *m_countryLabel = nullptr;
};

// The list of countries with its search row, shown in a popup; closes with the picked region.
class CountryPicker : public QWidget {
    Q_OBJECT
public:
    explicit CountryPicker(QWidget *parent = nullptr);

    InputField *searchField() const;
    // The regions listed now, in order.
    QStringList shownRegions() const;
    void search(const QString &query);
    // Closes the popup with the region.
    void choose(const QString &region);

    QSize sizeHint() const override { return { 340, 460 }; }

signals:
    void chosen(const QString &region);

private:
    class List;
    List *m_list = nullptr;
    QWidget *m_searchBox = nullptr;
};
