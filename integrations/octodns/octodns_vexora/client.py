'''
The provider's one way to the service: vexora-cli, run once per list and once for all the changes
of a zone (its batch command).
'''

import json
import subprocess
import unicodedata
from logging import DEBUG, WARNING, getLogger

from octodns.provider import ProviderException

# vexora-cli's exit statuses.
EXIT_REFUSED = 1
EXIT_USAGE = 2
EXIT_NO_REPLY = 3

# Seconds a run of vexora-cli may take before it is stopped, unless the provider is told otherwise.
DEFAULT_TIMEOUT = 600


class VexoraException(ProviderException):
    pass


class VexoraCliMissing(VexoraException):
    '''vexora-cli cannot be started.'''


class VexoraSettingsError(VexoraException):
    '''vexora-cli refused its settings: credentials, base address, CA file.'''


class VexoraRefused(VexoraException):
    '''The service said no, or the account holds no such domain.'''


class VexoraNoReply(VexoraException):
    '''No reply came, or vexora-cli ran past its time: a change sent may or may not have been made.'''


class VexoraUnreadableReply(VexoraException):
    '''vexora-cli printed something that is not the JSON it documents.'''


class VexoraBadValue(VexoraException):
    '''A value octoDNS holds that the service cannot take.'''


# What each exit status of vexora-cli says happened.
FAILURES = {
    EXIT_REFUSED: VexoraRefused,
    EXIT_USAGE: VexoraSettingsError,
    EXIT_NO_REPLY: VexoraNoReply,
}

# The keys of each list's rows that the provider reads, and their JSON types.
DOMAIN_KEYS = {'id': str, 'name': str}
RECORD_KEYS = {'id': str, 'line': str, 'host': str, 'value': str, 'type': str, 'mx': int, 'ttl': int, 'enabled': bool}


def escaped(text):
    '''Text for a log or a message: controls and invisible format characters as \\x or \\u escapes.'''
    out = []
    for ch in text:
        if unicodedata.category(ch) in ('Cc', 'Cf', 'Zl', 'Zp'):
            out.append(f'\\x{ord(ch):02x}' if ord(ch) < 0x100 else f'\\u{ord(ch):04x}')
        else:
            out.append(ch)
    return ''.join(out)


def one_line(text):
    '''Lines of vexora-cli's output as one line of a message, each escaped.'''
    return ' '.join(escaped(line.strip()) for line in text.splitlines() if line.strip())


class BatchOutcome(object):
    '''What a batch run said: refusals found before sending, or a result for each change sent.'''

    def __init__(self, status, errors, results, message):
        self.status = status
        # [(line number, reason)]: nothing was sent.
        self.errors = errors
        # [{"line", "result", "message"}] of the changes sent, in order.
        self.results = results
        # vexora-cli's standard error, as one escaped line.
        self.message = message


class VexoraClient(object):
    '''
    Runs vexora-cli. Its environment is this process's: vexora-cli reads the account, the password,
    the API base address and an extra CA file from VEXORA_ACCOUNT, VEXORA_PASSWORD,
    VEXORA_API_BASE_ADDRESS and VEXORA_CA_BUNDLE (the first two else from its credentials file),
    so no secret is ever an argument.
    '''

    def __init__(self, executable='vexora-cli', timeout=DEFAULT_TIMEOUT):
        self.log = getLogger('VexoraClient')
        self.executable = executable
        self.timeout = timeout

    def _run(self, arguments, input=None):
        '''(exit status, standard output, standard error) of one run.'''
        try:
            done = subprocess.run(
                [self.executable] + arguments,
                input=input.encode('utf-8') if input is not None else None,
                stdin=None if input is not None else subprocess.DEVNULL,
                capture_output=True,
                timeout=self.timeout,
            )
        except subprocess.TimeoutExpired as stopped:
            return (None, (stopped.stdout or b'').decode('utf-8', 'replace'), '')
        except OSError as error:
            raise VexoraCliMissing(
                f'cannot run {self.executable}: {error.strerror or error}; '
                'install vexora-cli or set the provider\'s executable'
            )
        return (
            done.returncode,
            done.stdout.decode('utf-8', 'replace'),
            done.stderr.decode('utf-8', 'replace'),
        )

    def _log(self, status, err):
        # A run that succeeded says on standard error only what its user should hear (a journal
        # that cannot be written); a failure's lines go into the exception as well.
        for line in err.splitlines():
            if line.strip():
                self.log.log(WARNING if status == 0 else DEBUG, 'vexora-cli: %s', escaped(line))

    def _checked_run(self, arguments):
        '''_run, its standard error logged; a run past the time limit raises VexoraNoReply.'''
        status, out, err = self._run(arguments)
        if status is None:
            command = next(a for a in arguments if not a.startswith('-'))
            raise VexoraNoReply(f'vexora-cli {command}: stopped after {self.timeout} s (the provider\'s timeout)')
        self._log(status, err)
        return status, out, err

    def _call(self, arguments):
        status, out, err = self._checked_run(arguments)
        if status != 0:
            # The service's message (or vexora-cli's own), one line or two, never the password.
            raise FAILURES.get(status, VexoraException)(
                one_line(err) or f'vexora-cli {arguments[0]}: exit status {status}'
            )
        return out

    def _list(self, arguments, keys):
        out = self._call(['--format', 'json'] + arguments)
        command = arguments[0]
        try:
            rows = json.loads(out)
        except ValueError as error:
            raise VexoraUnreadableReply(f'vexora-cli {command}: not JSON: {error}')
        if not isinstance(rows, list):
            raise VexoraUnreadableReply(f'vexora-cli {command}: not a JSON array')
        for number, row in enumerate(rows):
            if not isinstance(row, dict):
                raise VexoraUnreadableReply(f'vexora-cli {command}: row {number} is not a JSON object')
            for key, kind in keys.items():
                # bool is an int to Python: a count must not pass for a flag, nor a flag for a count.
                value = row.get(key)
                if not isinstance(value, kind) or (kind is int and isinstance(value, bool)):
                    raise VexoraUnreadableReply(
                        f'vexora-cli {command}: row {number} holds no "{key}" of type {kind.__name__}'
                    )
        return rows

    def domains(self):
        '''[{"id", "name", "status", "records", "group"}, ...] as the service lists them.'''
        return self._list(['domains'], DOMAIN_KEYS)

    def records(self, domain):
        '''[{"id", "line", "host", "value", "type", "mx", "ttl", "enabled"}, ...] of a domain, by id or name.'''
        return self._list(['records', '--', domain], RECORD_KEYS)

    def add_domain(self, name):
        self._call(['add-domain', '--', name])

    def batch(self, domain, changes, check=False):
        '''
        Runs vexora-cli batch with the changes ({"action", ...} each), which it checks together
        first; with check, nothing is sent. A BatchOutcome; a run that ends otherwise raises.
        '''
        arguments = ['batch'] + (['--check'] if check else []) + ['--', domain]
        text = ''.join(json.dumps(change, ensure_ascii=False) + '\n' for change in changes)
        status, out, err = self._run(arguments, text)
        errors, results = [], []
        for line in out.splitlines():
            try:
                said = json.loads(line)
            except ValueError:
                said = None
            if isinstance(said, dict) and isinstance(said.get('line'), int) and isinstance(said.get('error'), str):
                errors.append((said['line'], escaped(said['error'])))
            elif (
                isinstance(said, dict)
                and isinstance(said.get('line'), int)
                and said.get('result') in ('done', 'failed', 'unknown')
                and isinstance(said.get('message'), str)
            ):
                results.append(said)
            else:
                raise VexoraUnreadableReply(
                    f'vexora-cli batch: not a result: {escaped(line[:200])}'
                    + (f'; {len(results)} change(s) reported before it' if results else '')
                )
        self._log(status, err)
        return BatchOutcome(status, errors, results, one_line(err))
