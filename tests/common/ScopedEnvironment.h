#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <optional>
#include <utility>

// Sets or clears environment variables for its lifetime and restores every one it touched,
// so a test can move the program's folders without leaking into the next test.
class TScopedEnvironment
{
public:
    TScopedEnvironment() = default;
    TScopedEnvironment(const TScopedEnvironment &) = delete;
    TScopedEnvironment &operator=(const TScopedEnvironment &) = delete;
    ~TScopedEnvironment()
    {
        for (auto it = m_Saved.crbegin(); it != m_Saved.crend(); ++it) {
            if (it->second)
                qputenv(it->first.constData(), *it->second);
            else
                qunsetenv(it->first.constData());
        }
    }

    void Set(const char *_Name, const QByteArray &_Value)
    {
        Save(_Name);
        qputenv(_Name, _Value);
    }
    void Unset(const char *_Name)
    {
        Save(_Name);
        qunsetenv(_Name);
    }

private:
    void Save(const char *_Name)
    {
        std::optional<QByteArray> value;
        if (qEnvironmentVariableIsSet(_Name))
            value = qgetenv(_Name);
        m_Saved.append({ QByteArray(_Name), value });
    }

    QList<std::pair<QByteArray, std::optional<QByteArray>>> m_Saved;
};
