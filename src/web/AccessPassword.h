#pragma once

#include <QByteArray>

// The web view's access password, kept only as a salted PBKDF2-SHA256 hash: the text it
// was made from is not kept. Checking derives the hash of what was presented and
// compares the two in constant time; that takes a while by design, so callers run it
// away from the event loop. Copies share nothing mutable, so a check may run on any
// thread.
class AccessPassword {
public:
    static constexpr int Iterations = 25000;
    static constexpr int SaltBytes = 16;
    static constexpr int HashBytes = 32;

    // A fresh random salt for each password.
    static AccessPassword fromSecret(const QByteArray &secret);

    bool matches(const QByteArray &presented) const;

    // Equal bytes, in a time that depends only on the lengths.
    static bool equalInConstantTime(const QByteArray &a, const QByteArray &b);

private:
    AccessPassword(QByteArray salt, QByteArray hash) : m_salt(std::move(salt)), m_hash(std::move(hash)) {}
    static QByteArray derive(const QByteArray &secret, const QByteArray &salt);

    QByteArray m_salt;
    QByteArray m_hash;
};
