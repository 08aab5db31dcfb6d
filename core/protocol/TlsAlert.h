#pragma once

struct gnutls_session_int;

#ifdef __cplusplus
extern "C" {
#endif

// The description of the last alert the peer sent, the byte as it came.
// GnuTLS returns it as its C enum, which in C++ may not hold a byte that the
// enum does not name, and a stranger may send any byte; in C it is an int.
int quenlark_tls_alert(struct gnutls_session_int *session);

#ifdef __cplusplus
}
#endif
