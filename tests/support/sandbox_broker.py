#!/usr/bin/env python3
'''
Starts vexora-sandbox processes for tests that cannot start a Linux program themselves: the
Windows tests under wine. A test connects and sends one JSON line
    {"secret": ..., "cert": PEM, "key": PEM, "args": [...], "environment": {...}}
and reads back what the sandbox prints (its log instead when it exits); the sandbox is stopped
when the test closes the connection, or when its process ends.

Usage: VEXORA_SANDBOX_BROKER_SECRET=... sandbox_broker.py SANDBOX
Prints "broker on PORT" once it listens on 127.0.0.1.
'''

import hmac
import json
import os
import signal
import socket
import socketserver
import subprocess
import sys
import tempfile
import threading

# The sandboxes running, stopped with the broker too.
running = set()
running_lock = threading.Lock()


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        try:
            request = json.loads(self.rfile.readline(1 << 20))
        except ValueError:
            return
        if not hmac.compare_digest(str(request.get('secret', '')), self.server.secret):
            self.wfile.write(b'error: wrong secret\n')
            return
        with tempfile.TemporaryDirectory(prefix='vexora-broker-') as folder:
            paths = {}
            for name in ('cert', 'key'):
                paths[name] = os.path.join(folder, name + '.pem')
                with open(os.open(paths[name], os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600), 'w') as out:
                    out.write(request[name])
            # As SandboxProcess starts it on Linux: the broker's environment without sandbox
            # settings of its own, plus those the test gives.
            environment = {k: v for k, v in os.environ.items() if not k.startswith('VEXORA_SANDBOX_')}
            environment.update(request.get('environment', {}))
            log_path = os.path.join(folder, 'sandbox.log')
            with open(log_path, 'wb') as log:
                process = subprocess.Popen(
                    [self.server.sandbox, '--cert', paths['cert'], '--key', paths['key'], '--port', '0']
                    + [str(a) for a in request.get('args', [])],
                    stdout=subprocess.PIPE, stderr=log, stdin=subprocess.DEVNULL, env=environment)
            with running_lock:
                running.add(process)
            forwarding = threading.Thread(target=self.forward, args=(process, log_path), daemon=True)
            forwarding.start()
            try:
                while self.rfile.read1(4096):
                    pass
            except OSError:
                pass
            finally:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
                with running_lock:
                    running.discard(process)
                forwarding.join()
                process.stdout.close()

    def forward(self, process, log_path):
        try:
            for chunk in iter(lambda: process.stdout.read1(4096), b''):
                self.wfile.write(chunk)
                self.wfile.flush()
            if process.wait() != 0 and process.returncode != -15:
                with open(log_path, 'rb') as log:
                    self.wfile.write(b'the sandbox exited: ' + log.read())
                self.wfile.flush()
                self.connection.shutdown(socket.SHUT_WR)
        except OSError:
            pass


class Broker(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def stop(*_):
    with running_lock:
        for process in running:
            process.terminate()
    os._exit(0)


def main():
    secret = os.environ.get('VEXORA_SANDBOX_BROKER_SECRET', '')
    if len(sys.argv) != 2 or not secret:
        sys.exit(__doc__)
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    with Broker(('127.0.0.1', 0), Handler) as broker:
        broker.sandbox, broker.secret = sys.argv[1], secret
        print(f'broker on {broker.server_address[1]}', flush=True)
        broker.serve_forever()


if __name__ == '__main__':
    main()
