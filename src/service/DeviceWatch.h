#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

// The device the service waits for, looked at every second: when it appears (an adapter
// plugged in, its driver loaded), the line is tried at once instead of after the growing
// pause between attempts.
class DeviceWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int Interval = 1000;

    explicit DeviceWatch(QObject *parent = nullptr);

    // Looks at `path` until stop(); a path that is there now counts as appeared only
    // after it was seen missing.
    void watch(const QString &path);
    void stop();
    bool watching() const { return m_timer.isActive(); }

    // True when the device is there and its permissions let us open it, yet the system
    // refuses it (EPERM): the device list systemd gave the service when it started
    // (DeviceAllow=) does not hold it, as when the driver came later. Only a new start
    // of the service reads the list again.
    static bool refusedByDeviceList(const QString &path);

signals:
    void appeared();

private:
    void look();

    QString m_path;
    bool m_missing = false;
    QTimer m_timer;
};
