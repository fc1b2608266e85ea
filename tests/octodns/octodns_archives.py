'''
octoDNS and its fqdn requirement, unpacked from the third-party archives into a temporary folder;
a test that cannot find them says so and is skipped.
'''

import os
import sys
import tarfile
import tempfile

# ctest's SKIP_RETURN_CODE for these tests.
SKIPPED = 77
ARCHIVES = ('octodns.tar.gz', 'fqdn.tar.gz')


def unpack(third_party_dir):
    '''A temporary folder holding octodns/ and fqdn/, and the PYTHONPATH entries that load them.'''
    missing = [a for a in ARCHIVES if not os.path.isfile(os.path.join(third_party_dir, a))]
    if missing:
        print(
            f'skipped: {", ".join(missing)} not found in {third_party_dir or "(no folder given)"}; '
            'to run this test, set VEXORA_THIRD_PARTY_DIR to the folder holding them, '
            'or install octoDNS (pip install octodns) and use the provider with it',
            file=sys.stderr,
        )
        sys.exit(SKIPPED)
    folder = tempfile.TemporaryDirectory(prefix='vexora-octodns-')
    for archive in ARCHIVES:
        with tarfile.open(os.path.join(third_party_dir, archive)) as tar:
            tar.extractall(folder.name)
    paths = [os.path.join(folder.name, 'octodns'), os.path.join(folder.name, 'fqdn')]
    return folder, paths
