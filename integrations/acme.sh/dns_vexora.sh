#!/usr/bin/env sh
# shellcheck disable=SC2034
dns_vexora_info='Vexora DNS
Docs: /usr/share/doc/vexora-client/README.md, its "acme.sh" section
Options:
 VEXORA_ACCOUNT The account e-mail address. Optional when vexora-cli has its credentials file
 VEXORA_PASSWORD The account password
 VEXORA_CLI Path of vexora-cli. Optional, the one on PATH by default
 VEXORA_API_BASE_ADDRESS HTTPS base address of the API. Optional
 VEXORA_CA_BUNDLE An extra PEM file of trusted certificate authorities. Optional
 VEXORA_DNS_SERVERS Name servers that vexora-cli asks for the TXT record, HOST:PORT,... Optional
'

# The requests go through vexora-cli: it keeps the password off every command line, verifies TLS,
# holds the service's form encoding and result codes, finds the zone as the longest suffix the
# account holds, and waits until the zone's name servers answer the new value.

# Usage: dns_vexora_add _acme-challenge.www.example.com "XKrxpRBosdIKFzxW_CT3KLZNf6q0HG9i01zxXp5CPBs"
# Adds the value even when the name holds another one (a wildcard and its apex share the name).
# Any name under a domain of the account is taken (--domain-alias, --challenge-alias).
dns_vexora_add() {
  _vexora_run acme-auth "$1" "$2"
}

# Usage: dns_vexora_rm _acme-challenge.www.example.com "XKrxpRBosdIKFzxW_CT3KLZNf6q0HG9i01zxXp5CPBs"
# Removes the records of that name with that value only.
dns_vexora_rm() {
  _vexora_run acme-cleanup "$1" "$2"
}

####################  Private functions below ##################################

# Saved on the first issue, read back on every renewal, which cron runs without them. acme.sh
# evaluates account.conf as shell text: each value is saved in its base64 form, which holds any
# bytes (a password's quotes, semicolons and "$(...)") as data.
_vexora_settings() {
  for _vexora_key in VEXORA_ACCOUNT VEXORA_PASSWORD VEXORA_CLI VEXORA_API_BASE_ADDRESS VEXORA_CA_BUNDLE VEXORA_DNS_SERVERS; do
    eval "_vexora_value=\"\${$_vexora_key:-}\""
    if [ -z "$_vexora_value" ]; then
      _vexora_value="$(_readaccountconf_mutable "$_vexora_key")"
    fi
    if [ "$_vexora_value" ]; then
      _saveaccountconf_mutable "$_vexora_key" "$_vexora_value" base64
      eval "$_vexora_key=\"\$_vexora_value\""
      eval "export $_vexora_key"
    fi
  done
  if [ "${VEXORA_ACCOUNT:-}" ] && [ -z "${VEXORA_PASSWORD:-}" ]; then
    _err "VEXORA_ACCOUNT is set but VEXORA_PASSWORD is not."
    return 1
  fi
  if [ -z "${VEXORA_ACCOUNT:-}" ]; then
    _info "VEXORA_ACCOUNT is not set: vexora-cli reads its credentials file."
  fi
}

# command fulldomain txtvalue
_vexora_run() {
  _vexora_command="$1"
  _vexora_name="$2"
  _vexora_txt="$3"
  _vexora_settings || return 1
  if _is_idn "$_vexora_name" && _exists idn; then
    _vexora_name="$(_idn "$_vexora_name")"
  fi
  _debug "vexora-cli $_vexora_command for" "$_vexora_name"
  if ! _vexora_out="$(CERTBOT_VALIDATION="$_vexora_txt" "${VEXORA_CLI:-vexora-cli}" "$_vexora_command" --name "$_vexora_name" 2>&1)"; then
    _err "$_vexora_out"
    return 1
  fi
  _info "$_vexora_out"
  return 0
}
