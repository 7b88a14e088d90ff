"""The codecs: one-shot functions, incremental and stream classes, all on
handles of the engine, and the error handlers called as Python calls them.

A handle converts as far as it can and says why it stopped and where (the
engine's length of an illegal sequence, or the character without a form);
here a Python error handler is asked what to write and where to go on. The
policies of the engine itself (hexadecimal escapes, their restoration,
transliteration) are the error handler names ESCAPE, RESTORE and TRANSLIT,
which the codecs turn into flags of the handle instead of calls.
"""

import codecs
import copyreg

from . import _engine

# The family, numbered as the extension numbers it.
UCS4LE, UTF8, GB2312, GBK, GB18030, BIG5, BIG5HKSCS = range(7)

# The engine's policies' names, as the extension knows them.
ESCAPE = _engine.ESCAPE
RESTORE = _engine.RESTORE
TRANSLIT = _engine.TRANSLIT

_DONE = _engine.STOP_DONE
_INCOMPLETE = _engine.STOP_INCOMPLETE

_ILLEGAL_REASON = "illegal multibyte sequence"
_INCOMPLETE_REASON = "incomplete multibyte sequence"

# Text that reads as an escape is escaped itself, and a run of NI-- is
# restored only where it reads as whole characters, so that what is
# escaped and restored is the text again, exactly.
_EXACT_ESCAPES = _engine.ESCAPE_LOOKALIKES | _engine.RESTORE_WELL_FORMED


def _decode_handle(encoding, errors):
    """The handle that decodes encoding under errors."""
    if errors == ESCAPE:
        return _engine.Handle(encoding, UCS4LE, _engine.HEX_ILLEGAL | _EXACT_ESCAPES)
    if errors == RESTORE:
        flags = _engine.RESTORE_ILLEGAL | _engine.RESTORE_NON_ID | _EXACT_ESCAPES
        return _engine.Handle(encoding, UTF8, flags)
    return _engine.Handle(encoding, UCS4LE, 0)


# The handle that encodes to an encoding under an error handler's name,
# which the incremental encoders open themselves.
_encode_handle = _engine.encode_handle


# What the incremental encoders keep in their base, not in their dictionary.
_ENCODER_ATTRS = ("errors", "_handle", "_handle_errors", "_pending")


def _check_errors(errors):
    if not isinstance(errors, str):
        raise TypeError(f"errors must be str, not {type(errors).__name__}")


def _handler(errors):
    if errors == "strict" or errors in (ESCAPE, RESTORE, TRANSLIT):
        return None
    return codecs.lookup_error(errors)


_SURROGATEESCAPE = codecs.lookup_error("surrogateescape")


def _escape_sequence(exc):
    """surrogateescape for a sequence that may hold ASCII: a four-byte
    GB 18030 form beyond Unicode is illegal as a whole, and its digits are
    themselves again, so that every byte string comes back from the
    encoding with surrogateescape."""
    bad = exc.object[exc.start:exc.end]
    return "".join(chr(b) if b < 0x80 else chr(0xDC00 + b) for b in bad), exc.end


def _decode(name, handle, data, errors, final):
    """Decodes data; (text, consumed): what is not consumed (a character
    cut by the end of data) is left to the next call where not final."""
    text, pos, stop, length = handle.decode(data, 0, final)
    if stop == _DONE or (stop == _INCOMPLETE and not final):
        return text, pos
    return _decode_rest(name, handle, data, errors, final, text, pos, stop, length)


def _decode_rest(name, handle, data, errors, final, text, pos, stop, length):
    """_decode from where a call stopped at what an error handler decides."""
    parts = [text]
    size = len(data)
    while True:
        if text is None:
            text, pos, stop, length = handle.decode(data, pos, final)
            parts.append(text)
        if stop == _DONE or (stop == _INCOMPLETE and not final):
            return "".join(parts), pos
        reason = _INCOMPLETE_REASON if stop == _INCOMPLETE else _ILLEGAL_REASON
        exc = UnicodeDecodeError(name, bytes(data), pos, pos + length, reason)
        handler = _handler(errors)
        if handler is None:
            raise exc
        if handler is _SURROGATEESCAPE:
            res = _escape_sequence(exc)
        else:
            res = handler(exc)
        if (not isinstance(res, tuple) or len(res) != 2 or not isinstance(res[0], str)
                or not isinstance(res[1], int)):
            raise TypeError("decoding error handler must return (str, int) tuple")
        replacement, newpos = res
        if newpos < 0:
            newpos += size
        if not 0 <= newpos <= size:
            raise IndexError(f"position {newpos} from error handler out of bounds")
        parts.append(replacement)
        pos = newpos
        text = None


def _encode_replacement(name, encoding, text, exc):
    """What a handler's text becomes: the codec's strict encoding of it."""
    out, pos, stop, _ = _engine.Handle(UCS4LE, encoding, _engine.FAIL_NON_ID).encode(
        text, 0, True)
    if stop != _DONE:
        raise exc
    return out


def _encode(name, encoding, handle, text, errors, final):
    """Encodes text; (bytes, consumed) as _decode."""
    out, pos, stop, length = handle.encode(text, 0, final)
    if stop == _DONE or (stop == _INCOMPLETE and not final):
        return out, pos
    return _encode_rest(name, encoding, handle, text, errors, final, out, pos, stop, length)


def _encode_rest(name, encoding, handle, text, errors, final, out, pos, stop, length):
    """_encode from where a call stopped at what an error handler decides."""
    parts = [out]
    size = len(text)
    while True:
        if out is None:
            out, pos, stop, length = handle.encode(text, pos, final)
            parts.append(out)
        if stop == _DONE or (stop == _INCOMPLETE and not final):
            return b"".join(parts), pos
        exc = UnicodeEncodeError(name, text, pos, pos + max(length, 1), _ILLEGAL_REASON)
        handler = _handler(errors)
        if handler is None:
            raise exc
        res = handler(exc)
        if (not isinstance(res, tuple) or len(res) != 2
                or not isinstance(res[0], (str, bytes)) or not isinstance(res[1], int)):
            raise TypeError("encoding error handler must return (str/bytes, int) tuple")
        replacement, newpos = res
        if newpos < 0:
            newpos += size
        if not 0 <= newpos <= size:
            raise IndexError(f"position {newpos} from error handler out of bounds")
        if isinstance(replacement, str):
            replacement = _encode_replacement(name, encoding, replacement, exc)
        parts.append(replacement)
        pos = newpos
        out = None


def _text_state(text):
    """An encoder's state as an int: 0 for none, else the UTF-8 bytes of
    the characters it holds, after them a 1, least significant first."""
    if not text:
        return 0
    return int.from_bytes(text.encode("utf-8", "surrogatepass") + b"\x01", "little")


def _state_text(state):
    if not isinstance(state, int):
        raise TypeError(f"state must be int, not {type(state).__name__}")
    if state == 0:
        return ""
    raw = state.to_bytes((state.bit_length() + 7) // 8, "little")
    if state < 0 or raw[-1] != 1:
        raise ValueError("not a state of this encoder")
    return raw[:-1].decode("utf-8", "surrogatepass")


def make_codec(name, encoding):
    """The CodecInfo of one encoding of the family under one name."""

    def encode(input, errors="strict"):
        _check_errors(errors)
        if not isinstance(input, str):
            raise TypeError(f"encode() argument must be str, not {type(input).__name__}")
        return _encode(name, encoding, _encode_handle(encoding, errors), input, errors, True)[0], \
            len(input)

    def decode(input, errors="strict"):
        _check_errors(errors)
        if isinstance(input, str):
            raise TypeError("a bytes-like object is required, not 'str'")
        if not isinstance(input, bytes):
            view = memoryview(input)
            input = view.cast("B") if view.contiguous else view.tobytes()
        return _decode(name, _decode_handle(encoding, errors), input, errors, True)[0], len(input)

    class IncrementalEncoder(_engine.IncrementalEncoder, codecs.IncrementalEncoder):
        """Holds what the next text may still change: a letter that may
        take a combining mark (Big5-HKSCS), or text that may be an escape
        (icv-restore).

        The base's encode() converts a text with the handle it has; what
        it cannot finish alone comes here: the first call (the handle is
        opened), a call after another set errors, text held from the last
        call, and what an error handler must decide."""

        # codecs.IncrementalEncoder's, which no call here uses.
        buffer = ""
        _encoding = encoding

        def _open(self):
            # The handle follows the errors attribute, which a caller may set.
            if self._handle is None or self._handle_errors != self.errors:
                self._handle = _encode_handle(encoding, self.errors)
                self._handle_errors = self.errors
            return self._handle

        def _encode_slow(self, input, final=False):
            handle = self._handle
            if handle is None or self._handle_errors != self.errors:
                handle = self._open()
            if self._pending:
                text = self._pending + input
                out, consumed = _encode(name, encoding, handle, text, self.errors, final)
            else:
                text = input
                out, pos, stop, length = handle.encode(input, 0, final)
                if stop == _DONE:
                    return out
                if stop == _INCOMPLETE and not final:
                    consumed = pos
                else:
                    out, consumed = _encode_rest(name, encoding, handle, text, self.errors, final,
                                                 out, pos, stop, length)
            self._pending = text[consumed:] if consumed < len(text) else ""
            return out

        # copy.copy and copy.deepcopy as of any object of a Python class:
        # the instance's attributes, with those that the base keeps.
        def __reduce_ex__(self, protocol):
            state = dict(self.__dict__)
            for attr in _ENCODER_ATTRS:
                state[attr] = getattr(self, attr)
            return copyreg.__newobj__, (type(self),), state

        def __setstate__(self, state):
            for attr, value in state.items():
                setattr(self, attr, value)

        def _encode_on(self, handle, text, final, out, pos, stop, length):
            out, consumed = _encode_rest(name, encoding, handle, text, self.errors, final, out,
                                         pos, stop, length)
            self._pending = text[consumed:] if consumed < len(text) else ""
            return out

        def reset(self):
            if self._handle is not None:
                self._handle.reset()
            self._pending = ""

        def getstate(self):
            held = self._handle.held() if self._handle is not None else ""
            return _text_state(held + self._pending)

        def setstate(self, state):
            text = _state_text(state)
            self.reset()
            self._pending = text

    class IncrementalDecoder(codecs.IncrementalDecoder):
        """Holds a character cut by the end of its input (or text that may
        be an escape, icv-restore) for the next call; getstate() gives those
        bytes, as Python's own multibyte decoders do."""

        def __init__(self, errors="strict"):
            _check_errors(errors)
            super().__init__(errors)
            self._handle = None
            self._handle_errors = None

        def _open(self):
            if self._handle is None or self._handle_errors != self.errors:
                held = self._handle.pending() if self._handle is not None else b""
                self._handle = _decode_handle(encoding, self.errors)
                self._handle.hold(held)
                self._handle_errors = self.errors
            return self._handle

        def decode(self, input, final=False):
            handle = self._handle
            if handle is None or self._handle_errors != self.errors:
                handle = self._open()
            r = handle.feed(input, final)
            if r.__class__ is str:
                return r
            data, text, pos, stop, length = r
            text, consumed = _decode_rest(name, handle, data, self.errors, final, text, pos,
                                          stop, length)
            handle.hold(bytes(data[consumed:]))
            return text

        def reset(self):
            if self._handle is not None:
                self._handle.reset()

        def getstate(self):
            return (self._handle.pending() if self._handle is not None else b"", 0)

        def setstate(self, state):
            pending, _ = state
            if not isinstance(pending, (bytes, bytearray)):
                raise TypeError("the state's buffer must be bytes")
            self.reset()
            self._open().hold(bytes(pending))

    class StreamWriter(codecs.StreamWriter):
        def __init__(self, stream, errors="strict"):
            super().__init__(stream, errors)
            self._encoder = IncrementalEncoder(errors)

        def encode(self, input, errors="strict"):
            self._encoder.errors = errors
            return self._encoder.encode(input), len(input)

        def reset(self):
            # What the encoder holds is written: the stream is left whole.
            self._encoder.errors = self.errors
            tail = self._encoder.encode("", True)
            if tail:
                self.stream.write(tail)
            self._encoder.reset()

    class StreamReader(codecs.StreamReader):
        def decode(self, input, errors="strict"):
            _check_errors(errors)
            return _decode(name, _decode_handle(encoding, errors), input, errors, False)

    return codecs.CodecInfo(
        name=name,
        encode=encode,
        decode=decode,
        incrementalencoder=IncrementalEncoder,
        incrementaldecoder=IncrementalDecoder,
        streamreader=StreamReader,
        streamwriter=StreamWriter,
    )


# The policies under their names, for any codec: what our codecs do with
# them through the engine, as far as a handler that sees one error can.
def _escape_errors(exc):
    if isinstance(exc, UnicodeDecodeError):
        bad = exc.object[exc.start:exc.end]
        return "".join(f"IL--{b:02X}" for b in bad), exc.end
    if isinstance(exc, UnicodeEncodeError):
        bad = exc.object[exc.start:exc.end].encode("utf-8", "surrogatepass")
        return "".join(f"NI--{b:02X}" for b in bad), exc.end
    raise TypeError(f"don't know how to handle {type(exc).__name__} in error callback")


def _translit_errors(exc):
    if isinstance(exc, UnicodeEncodeError):
        out = []
        for c in exc.object[exc.start:exc.end]:
            t = _engine.transliterate(ord(c))
            if t is None:
                raise exc
            out.append(t)
        return "".join(out), exc.end
    if isinstance(exc, (UnicodeDecodeError, UnicodeTranslateError)):
        raise exc
    raise TypeError(f"don't know how to handle {type(exc).__name__} in error callback")


def _restore_errors(exc):
    if isinstance(exc, UnicodeError):
        raise exc
    raise TypeError(f"don't know how to handle {type(exc).__name__} in error callback")


def register_error_handlers():
    codecs.register_error(ESCAPE, _escape_errors)
    codecs.register_error(RESTORE, _restore_errors)
    codecs.register_error(TRANSLIT, _translit_errors)
