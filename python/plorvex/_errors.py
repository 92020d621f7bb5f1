"""The exceptions and warnings of plorvex (kept apart so the compiled part can raise them)."""


class CodecError(Exception):
    """A rewrite that could not be done.

    code is the codec's message code, or 0 for the library's own refusals (an imperfect
    transform, an ICC profile that is not one, a scan script that leaves coefficients
    uncoded, an option value that is not understood); message is its text.
    """

    def __init__(self, code, message):
        super().__init__(code, message)
        self.code = code
        self.message = message

    def __str__(self):
        return self.message


class CodecWarning(UserWarning):
    """Corrupt data met while reading: the rewrite holds what could be recovered."""
