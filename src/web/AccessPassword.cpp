/*
 * Makes the salt and hash once, then answers each check by running the same derivation over the
 * presented bytes with the stored salt and comparing the outcomes.
 */
#include "AccessPassword.h"

#include <QPasswordDigestor>
#include <QRandomGenerator>

#include <array>

AccessPassword AccessPassword::fromSecret(const QByteArray &secret)
{
    // The generator fills whole 32-bit words, so the 16 bytes are drawn as four of them and then
    // copied into the salt.
    std::array<quint32, SaltBytes / 4> words;
    QRandomGenerator::system()->fillRange(words.data(), static_cast<qsizetype>(words.size()));
    const QByteArray salt(reinterpret_cast<const char *>(words.data()), SaltBytes);
    return AccessPassword(salt, derive(secret, salt));
}

QByteArray AccessPassword::derive(const QByteArray &secret, const QByteArray &salt)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, secret, salt, Iterations, HashBytes);
}

bool AccessPassword::matches(const QByteArray &presented) const
{
    return equalInConstantTime(derive(presented, m_salt), m_hash);
}

bool AccessPassword::equalInConstantTime(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    // Differences are gathered over the full length; returning at the first would tell how many
    // leading bytes agreed.
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    // Read through a volatile so that the loop cannot be cut short by the optimiser.
    volatile unsigned char result = difference;
    return result == 0;
}
