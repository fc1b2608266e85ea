#pragma once
// Domain and host names as users type them (U-labels) and as DNS carries them (A-labels).

#include <optional>
#include <string>
#include <string_view>

namespace vexora::zone {

// Lower case (ASCII only), without a trailing dot.
std::string normalised_name(std::string_view name);

// The name in A-label form after UTS #46 mapping: lower case, without a trailing dot. nullopt when
// it is no valid name (an A-label that does not decode, a character no name may hold).
std::optional<std::string> a_label_name(std::string_view name);

// What two names are compared by: the A-label form, or the name in ASCII lower case without a
// trailing dot when it has none, so that a name the service lists oddly still equals itself.
std::string comparable_name(std::string_view name);

// The labels of name in front of zone, compared in A-label form, on label boundaries: empty for the
// zone itself, nullopt for a name outside it. Both as comparable_name() gives them.
std::optional<std::string> name_within(std::string_view name, std::string_view zone);

// The name with its A-labels shown as U-labels; a label that does not decode stays as it is.
std::string u_label_name(std::string_view name);

} // namespace vexora::zone
