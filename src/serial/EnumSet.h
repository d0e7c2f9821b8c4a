#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>

// A set of members of an enumeration whose members are numbered 0, 1, 2, ... in declaration
// order (at most 32 of them), one bit per member.
template <typename Enum>
class EnumSet {
public:
    constexpr EnumSet() = default;
    constexpr EnumSet(std::initializer_list<Enum> members) {
        for (Enum member : members) {
            m_bits |= Bit(member);
        }
    }

    static constexpr EnumSet FromBits(uint32_t bits) {
        EnumSet set;
        set.m_bits = bits;
        return set;
    }

    constexpr bool Contains(Enum member) const { return (m_bits & Bit(member)) != 0; }
    constexpr bool IsEmpty() const { return m_bits == 0; }
    constexpr uint32_t Bits() const { return m_bits; }

    constexpr void Include(Enum member) { m_bits |= Bit(member); }
    constexpr void Exclude(Enum member) { m_bits &= ~Bit(member); }

    friend constexpr bool operator==(EnumSet a, EnumSet b) = default;

private:
    static constexpr uint32_t Bit(Enum member) {
        return uint32_t{1} << static_cast<std::underlying_type_t<Enum>>(member);
    }

    uint32_t m_bits = 0;
};
