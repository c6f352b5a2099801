#pragma once

namespace gavlin::test {

// A loopback port on which nothing listens: one bound, never listened on, and
// let go, so that a connection there is refused at once.
int UnusedLoopbackPort();

}  // namespace gavlin::test
