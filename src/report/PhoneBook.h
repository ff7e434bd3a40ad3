#pragma once

#include <QString>
#include <QStringList>

#include "StringKeyed.h"

#include <string_view>

// Names for dialled numbers, from a CSV file of "number,name" rows: UTF-8 (a byte order
// mark allowed), RFC 4180 quotes, optionally a header row "number,name"; a spreadsheet set
// to a comma decimal writes ";" between the fields, which is taken as well. A number is
// written as it is dialled; blanks, "-" and "/" in it are for the eye and dropped.
class PhoneBook {
public:
    // False with the problems ("FILE: why" or "FILE:LINE: why") when the book cannot be
    // used as a whole: a number named twice, a row that is not a number and a name.
    bool load(const QString &path, QStringList *problems);
    // Empty when the number has no name.
    QString name(std::string_view digits) const;
    qsizetype size() const { return static_cast<qsizetype>(m_names.size()); }

private:
    StringKeyed<QString> m_names;
};
