#pragma once
// Overwrites memory that held a secret, in a way the compiler may not leave out as a dead store.

#include <cstddef>

namespace vexora {

void secure_zero(void *memory, std::size_t size);

} // namespace vexora
