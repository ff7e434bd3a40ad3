#include "OutputTarget.h"

#include "CaptureFiles.h"

#include <QFile>
#include <QSaveFile>

#include <system_error>

namespace fs = std::filesystem;

namespace {

// As the kernel counts them.
constexpr int MaxLinks = 40;

QString pathText(const fs::path &path)
{
#ifdef Q_OS_WIN
    return QString::fromStdWString(path.wstring());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
#endif
}

// Where a file will be created through a link that points nowhere yet, as the shell
// creates it; an empty path with *error set for a loop.
fs::path danglingTarget(fs::path path, std::error_code *error)
{
    for (int hops = 0; hops < MaxLinks; ++hops) {
        std::error_code missing;
        if (!fs::is_symlink(fs::symlink_status(path, missing)))
            return path;
        const fs::path target = fs::read_symlink(path, *error);
        if (*error)
            return {};
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    *error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return {};
}

} // namespace

OutputTarget::OutputTarget(const QString &path) : m_path(path) {}

OutputTarget::~OutputTarget() = default;

std::unique_ptr<OutputTarget> OutputTarget::open(const QString &path, QString *error)
{
    std::unique_ptr<OutputTarget> target(new OutputTarget(path));
    const fs::path asGiven = filesystemPath(path);
    std::error_code problem;
    const fs::file_status status = fs::status(asGiven, problem);
    fs::path replaced;
    if (problem == std::errc::no_such_file_or_directory) {
        problem.clear();
        replaced = danglingTarget(asGiven, &problem);
    } else if (!problem) {
        switch (status.type()) {
        case fs::file_type::regular:
            // The temporary file goes beside the file the links lead to, so the links stay.
            replaced = fs::canonical(asGiven, problem);
            break;
        case fs::file_type::fifo:
        case fs::file_type::character:
            target->m_inPlace = std::make_unique<QFile>(path);
            if (!target->m_inPlace->open(QIODevice::WriteOnly | QIODevice::ExistingOnly | QIODevice::Unbuffered)) {
                *error = reasonText(target->m_inPlace->errorString());
                return {};
            }
            return target;
        case fs::file_type::directory:
            *error = QStringLiteral("is a directory");
            return {};
        default:
            *error = QStringLiteral("neither a regular file nor a FIFO nor a character device; not written");
            return {};
        }
    }
    if (problem) {
        *error = reasonText(problem);
        return {};
    }
    const QString file = pathText(replaced);
    const fs::path directory = replaced.parent_path().empty() ? fs::path(".") : replaced.parent_path();
    if (!fs::is_directory(directory, problem)) {
        *error = QStringLiteral("no such directory: %1").arg(shownFileName(pathText(directory)));
        return {};
    }
    target->m_replacement = std::make_unique<QSaveFile>(file);
    if (!target->m_replacement->open(QIODevice::WriteOnly)) {
        *error = reasonText(target->m_replacement->errorString());
        return {};
    }
    return target;
}

QIODevice &OutputTarget::device()
{
    if (m_replacement)
        return *m_replacement;
    return *m_inPlace;
}

bool OutputTarget::finish(QString *error)
{
    if (m_replacement) {
        if (!m_replacement->commit()) {
            *error = reasonText(m_replacement->errorString());
            return false;
        }
        return true;
    }
    const bool written = m_inPlace->error() == QFileDevice::NoError;
    if (!written)
        *error = reasonText(m_inPlace->errorString());
    m_inPlace->close();
    return written;
}

bool sameFile(const QString &a, const QString &b)
{
    std::error_code error;
    return fs::equivalent(filesystemPath(a), filesystemPath(b), error) && !error;
}
