#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <string_view>
#include <unordered_map>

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
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, QString, Hash, std::equal_to<>> m_names;
};
