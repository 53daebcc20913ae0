#pragma once

// Sets a guard flag of a data module for the life of a scope and restores its previous value:
// a change handler sets it so that the change it causes does not run it again, and loads set
// it so that no handler acts on half-loaded data.
class TFlagGuard
{
public:
    explicit TFlagGuard(bool &_Flag, bool _Value = true)
        : m_Flag(_Flag)
        , m_Previous(_Flag)
    {
        m_Flag = _Value;
    }
    ~TFlagGuard() { m_Flag = m_Previous; }
    TFlagGuard(const TFlagGuard &) = delete;
    TFlagGuard &operator=(const TFlagGuard &) = delete;

private:
    bool &m_Flag;
    bool m_Previous;
};
