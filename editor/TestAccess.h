#pragma once

// The tests' one way into the editor's components: a class whose parts and hooks the tests must
// reach names this struct its friend, and only the tests define it. The program never uses it.
namespace grol::testing
{
struct Access;
} // namespace grol::testing
