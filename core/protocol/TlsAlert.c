/*
 * Returns GnuTLS's last received alert as a plain int.
 */
#include "protocol/TlsAlert.h"

#include <gnutls/gnutls.h>

int quenlark_tls_alert(struct gnutls_session_int *session)
{
    return gnutls_alert_get(session);
}
