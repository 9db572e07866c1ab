#pragma once

#include <QString>
#include <QStringList>

// The regional fields that the date and time texts are built from. They follow the
// Windows model (a short-date pattern whose '/' stands for the date separator, and a
// time text assembled from separate settings) so that both platforms format alike.
struct RegionalSettings
{
    // Letters d, M, y and g (era); '/' is replaced by dateSeparator; text in single
    // quotes is copied as it stands.
    QString shortDatePattern = QStringLiteral("yyyy/M/d");
    QString dateSeparator = QStringLiteral("/");
    QString timeSeparator = QStringLiteral(":");
    bool hourLeadingZero = false;
    bool twentyFourHour = true;
    bool designatorBeforeHour = false;
    QString amDesignator;
    QString pmDesignator;
    QString eraName;
    QStringList shortMonthNames; // 12 entries, January first
    QStringList longMonthNames;
    QStringList shortDayNames; // 7 entries, Sunday first
    QStringList longDayNames;

    bool operator==(const RegionalSettings &) const = default;
};
