#pragma once
// An optional value held behind a shared pointer: absent, or one value that
// every copy shares. Reads like std::optional (a test, `*`, `->`); it is set
// as a whole, never changed in place. For large members that most records
// lack, so that a record without one pays a pointer, not the member's size,
// and copies of a record share it.

#include <memory>
#include <optional>

namespace vantle {

template <class T> class SharedOptional {
public:
    SharedOptional() = default;
    SharedOptional(std::nullopt_t) {}
    SharedOptional(T value)
        : m_value(std::make_shared<const T>(std::move(value)))
    {
    }
    SharedOptional(std::optional<T> value)
    {
        if (value)
            m_value = std::make_shared<const T>(std::move(*value));
    }

    bool has_value() const { return static_cast<bool>(m_value); }
    explicit operator bool() const { return has_value(); }
    const T& operator*() const { return *m_value; }
    const T* operator->() const { return m_value.get(); }
    void reset() { m_value.reset(); }

    friend bool operator==(const SharedOptional& a, const SharedOptional& b)
    {
        if (a.m_value == b.m_value)
            return true;
        return a && b && *a == *b;
    }
    friend bool operator==(const SharedOptional& a, std::nullopt_t) { return !a; }

private:
    std::shared_ptr<const T> m_value;
};

} // namespace vantle
