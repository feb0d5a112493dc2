"""python3 -m zotrel RESOURCE MESSAGE...: each message sent in turn, the answers of one with a
query printed as one line; an error the instrument queued ends it with code 1."""
import sys

from . import answers
from .visa import Zotrel
from .answers import ScpiError


def has_query(message):
    """True when a command of message (split at `;` outside quotes) has a header ending in `?`."""
    return any(command.split()[0].endswith("?") for command in answers.split_answers(message) if command.split())


def main(argv):
    if len(argv) < 2:
        print("usage: python3 -m zotrel RESOURCE MESSAGE...  (e.g. TCPIP::127.0.0.1::5025::SOCKET 'RUN?')",
              file=sys.stderr)
        return 2
    with Zotrel(argv[0]) as z:
        for message in argv[1:]:
            try:
                if has_query(message):
                    print(z.query(message), flush=True)
                else:
                    z.write(message)
            except ScpiError as e:
                print(e, file=sys.stderr)
                return 1
    return 0


sys.exit(main(sys.argv[1:]))
