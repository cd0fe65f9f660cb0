"""A second, deliberately plain implementation of the repair engine's rules.

It works on the source bytes in memory and returns what the engine leaves on disk: the result, the
message and the target bytes (None when no target remains). Speed is not a goal; every rule is
written the straightforward way so that it can be read against the engine's documentation.
"""

import re
import bisect

WHITE = b"\x00\t\n\x0c\r "
DELIMITERS = b"()<>[]{}/%"
C_SPACE = b" \t\n\x0b\x0c\r"
MAX_OBJECT_NUMBER = 8_388_607
PIECE = 65_536
OUTPUT_SLACK = 1_048_576
VERSIONS = [b"%PDF-1." + bytes([c]) for c in b"123456789"]


def ends_token(data, at):
    """True when the byte at `at` cannot continue a name: white-space, delimiter or end of data."""
    return at >= len(data) or data[at] in WHITE or data[at] in DELIMITERS


def c_integer(text):
    """Reads a decimal number the C way: leading blanks, a sign, digits; 0 when there are none."""
    i = 0
    while i < len(text) and text[i] in C_SPACE:
        i += 1
    sign = 1
    if i < len(text) and text[i] in b"+-":
        sign = -1 if text[i] == ord("-") else 1
        i += 1
    value = 0
    while i < len(text) and 48 <= text[i] <= 57:
        value = value * 10 + text[i] - 48
        i += 1
    return sign * value


def valid_number(value):
    return 0 <= value <= MAX_OBJECT_NUMBER


def cut_at_zero(data):
    zero = data.find(b"\x00")
    return data if zero < 0 else data[:zero]


INHERITED_KEYS = [b"/Resources", b"/MediaBox", b"/CropBox", b"/Rotate"]
MAX_NESTING = 32


def skip_white(text, at):
    """Past white-space and comments."""
    while at < len(text):
        if text[at] in WHITE:
            at += 1
        elif text[at] == ord("%"):
            while at < len(text) and text[at] not in b"\r\n":
                at += 1
        else:
            break
    return at


def regular_end(text, at):
    while at < len(text) and text[at] not in WHITE and text[at] not in DELIMITERS:
        at += 1
    return at


def value_end(text, at, nesting):
    """Where the value starting at `at` ends (an indirect reference counts as one value); None when it
    does not end within the text or nests deeper than MAX_NESTING."""
    if nesting > MAX_NESTING or at >= len(text):
        return None
    if text.startswith(b"<<", at) or text.startswith(b"[", at):
        closer = b">>" if text.startswith(b"<<", at) else b"]"
        at += 2 if closer == b">>" else 1
        while True:
            at = skip_white(text, at)
            if at >= len(text):
                return None
            if text.startswith(closer, at):
                return at + len(closer)
            at = value_end(text, at, nesting + 1)
            if at is None:
                return None
    if text.startswith(b"(", at):
        depth = 0
        i = at
        while i < len(text):
            if text[i] == ord("\\"):
                i += 2
                continue
            if text[i] == ord("("):
                depth += 1
            elif text[i] == ord(")"):
                depth -= 1
                if depth == 0:
                    return i + 1
            i += 1
        return None
    if text.startswith(b"<", at):
        close = text.find(b">", at)
        return None if close < 0 else close + 1
    if text.startswith(b"/", at):
        return regular_end(text, at + 1)
    end = regular_end(text, at)
    if end == at:
        return None
    if text[at:end].isdigit():
        g = skip_white(text, end)
        g_end = regular_end(text, g)
        if g_end > g and text[g:g_end].isdigit():
            r = skip_white(text, g_end)
            if text.startswith(b"R", r) and regular_end(text, r) == r + 1:
                return r + 1
    return end


def inherited_entries(text):
    """The /Resources, /MediaBox, /CropBox and /Rotate entries of an object's dictionary, last value of
    each, in that order; reading stops at the first key whose value does not end or is not followed by
    the next key or the dictionary's ">>"."""
    obj = text.find(b"obj")
    if obj < 0:
        return b""
    at = skip_white(text, obj + 3)
    if not text.startswith(b"<<", at):
        return b""
    at += 2
    found = {}
    while True:
        at = skip_white(text, at)
        if at >= len(text) or text[at] != ord("/"):
            break
        key_end = regular_end(text, at + 1)
        key = text[at:key_end]
        value_start = skip_white(text, key_end)
        end = value_end(text, value_start, 0)
        if end is None:
            break
        # the value is whole only when the next key or the dictionary's end follows it
        following = skip_white(text, end)
        if following >= len(text) or not (text[following] == ord("/") or text.startswith(b">>", following)):
            break
        if key in INHERITED_KEYS:
            found[key] = text[value_start:end]
        at = end
    return b"".join(key + b" " + found[key] + b" \r\n" for key in INHERITED_KEYS if key in found)


def catalog_is_complete(text):
    """The whole object is "N G obj << ... >> endobj" with a /Pages reference standing where the first
    "/Pages" after "obj" does, its R the first R after it."""
    obj = text.find(b"obj")
    if obj < 0:
        return False
    first_pages = text.find(b"/Pages", obj)
    at = skip_white(text, obj + 3)
    if not text.startswith(b"<<", at):
        return False
    at += 2
    pages_seen = False
    while True:
        at = skip_white(text, at)
        if at >= len(text):
            return False
        if text.startswith(b">>", at):
            return pages_seen and text[skip_white(text, at + 2) :] == b"endobj"
        if text[at] != ord("/"):
            return False
        key_end = regular_end(text, at + 1)
        value_start = skip_white(text, key_end)
        end = value_end(text, value_start, 0)
        if end is None:
            return False
        if text[at:key_end] == b"/Pages":
            reference = text[value_start] in b"0123456789" and text[end - 1] == ord("R")
            if at != first_pages or not reference or text.find(b"R", at) != end - 1:
                return False
            pages_seen = True
        at = end


def dictionary_parent(text):
    """The number of the last top-level /Parent reference of the object's dictionary (0 when none or no
    reference); None when the dictionary does not close within the text."""
    obj = text.find(b"obj")
    if obj < 0:
        return None
    at = skip_white(text, obj + 3)
    if not text.startswith(b"<<", at):
        return None
    at += 2
    parent = 0
    while True:
        at = skip_white(text, at)
        if at >= len(text):
            return None
        if text.startswith(b">>", at):
            return parent
        if text[at] != ord("/"):
            return None
        key_end = regular_end(text, at + 1)
        value_start = skip_white(text, key_end)
        end = value_end(text, value_start, 0)
        if end is None:
            return None
        if text[at:key_end] == b"/Parent":
            digits = text[value_start : regular_end(text, value_start)]
            parent = int(digits) if text[end - 1] == ord("R") and digits.isdigit() else 0
        at = end


def catalog_pages_number(text):
    obj = text.find(b"obj")
    pages = text.find(b"/Pages", obj) if obj >= 0 else -1
    if pages < 0:
        return 0
    start = skip_white(text, pages + 6)
    digits = text[start : regular_end(text, start)]
    return int(digits) if digits.isdigit() and len(digits) <= 9 else 0


class Repair:
    def __init__(self, source):
        self.source = source
        self.length = len(source)
        self.target = bytearray()
        # step 1
        self.obj_positions = []
        self.endobj_ends = []
        self.page_positions = []
        self.pages_positions = []
        self.catalog_positions = []
        self.last_encrypt = 0
        self.last_id = 0
        self.last_info = 0
        # step 2; the object table maps number -> (offset, kind) and keeps insertion order
        self.objects = {}
        self.pages = []  # (number, parent)
        self.nodes = []  # (number, parent)
        self.kids = []  # (parent, kid)
        self.node_spans = {}  # number -> (start, length) of the last node object read under it
        self.catalog_spans = []  # (start, length) of every object holding a /Catalog, in file order
        self.entry_reads_left = 0
        self.catalog_number = 0
        self.catalog_text = b""
        self.catalog_start = 0
        self.catalog_length = 0
        self.catalog_complete = False
        self.root_number = 0
        self.start_xref = 0
        self.size = 0

    # ---- header -------------------------------------------------------------------------------
    def write_header(self):
        head = cut_at_zero(self.source[:8])
        self.target += (head if head in VERSIONS else b"%PDF-1.4") + b"\n"

    # ---- step 1 -------------------------------------------------------------------------------
    def scan_tokens(self):
        data = self.source
        for i in range(self.length):
            if data.startswith(b"endobj", i):
                self.endobj_ends.append(i + 6)
            elif data.startswith(b" obj", i) and ends_token(data, i + 4):
                self.obj_positions.append(i)
            elif data.startswith(b"/Pages", i) and ends_token(data, i + 6):
                self.pages_positions.append(i)
            elif data.startswith(b"/Page", i) and not data.startswith(b"/Pages", i) and ends_token(data, i + 5):
                self.page_positions.append(i)
            elif data.startswith(b"/Catalog", i):
                self.catalog_positions.append(i)
            elif data.startswith(b"/Encrypt", i):
                self.last_encrypt = i
            elif data.startswith(b"/ID[", i) or data.startswith(b"/ID ", i):
                self.last_id = i
            elif data.startswith(b"/Info", i) and ends_token(data, i + 5):
                self.last_info = i

    # ---- step 2 -------------------------------------------------------------------------------
    @staticmethod
    def first_after(positions, value):
        """The first entry of an ascending list that is greater than value (None when there is none)."""
        at = bisect.bisect_right(positions, value)
        return positions[at] if at < len(positions) else None

    def object_start(self, e):
        base = e - 30 if e > 30 else 0
        buffer = self.source[base : base + PIECE]
        k = e - base
        if len(buffer) <= k:
            return None
        spaces = 0
        start = None
        for j in range(k - 1, -1, -1):
            byte = buffer[j]
            if byte == 0x20:
                spaces += 1
            if byte == 0:
                start = j + 1
                break
            if byte in (0x0D, 0x0A):
                if spaces > 2:
                    start = j + 2
                else:
                    start = j + 1 + (1 if buffer[j + 1] == 0x0A else 0)
                break
            if spaces > 2:
                start = j + 2
                break
        if start is None and base == 0 and spaces > 0 and k > 0 and 0x30 <= buffer[0] <= 0x39:
            return 0  # the first object of a file whose header line was lost
        if start is None or start == 0 or start >= k:
            return None
        return base + start

    def pieces(self, start, length):
        """(position, size) of the pieces an object is read in."""
        result = [(start + i * PIECE, PIECE) for i in range(length // PIECE)]
        if length % PIECE:
            result.append((start + length - length % PIECE, length % PIECE))
        return result

    @staticmethod
    def parent_of(text):
        at = text.find(b"/Parent")
        if at <= 0:
            return 0
        a = at + 7
        while a < len(text) and text[a] in WHITE:
            a += 1
        b = a
        while b < len(text) and text[b] not in WHITE:
            b += 1
        value = c_integer(text[a:b])
        return value if valid_number(value) else 0

    def read_objects(self):
        for e in self.obj_positions:
            d = self.first_after(self.endobj_ends, e) or 0
            page = self.first_after(self.page_positions, e)
            has_page = page is not None and page < d
            pages = self.first_after(self.pages_positions, e)
            has_pages = pages is not None and pages < d
            catalog = self.first_after(self.catalog_positions, e)
            holds_catalog = catalog is not None and catalog < d
            if d <= e:
                continue
            start = self.object_start(e)
            if start is None:
                continue
            length = d - start
            if start >= self.length or start + length > self.length:
                continue  # nothing to read: the number text is empty, so the number is 0
            first_position, first_size = self.pieces(start, length)[0]
            text = cut_at_zero(self.source[first_position : first_position + first_size])
            space = text.find(b" ")
            number_text = text[:space] if space > 0 else b""
            number = c_integer(number_text)
            if not valid_number(number) or number == 0:
                continue
            parent = self.parent_of(text) if (has_page or has_pages) else 65535
            if has_page:
                # a page goes under the /Parent a reader sees: the last top-level one
                piece = self.source[first_position : first_position + first_size]
                seen = dictionary_parent(piece)
                if seen is not None:
                    parent = seen if valid_number(seen) else 0
                else:
                    has_page = False  # a dictionary that does not close: readers run on past it
                # an object with /Kids is a node to readers, whatever its /Type says: it is no page
                at = piece.find(b"/Kids")
                while at >= 0:
                    if ends_token(piece, at + 5):
                        has_page = False
                        break
                    at = piece.find(b"/Kids", at + 1)
            offset = None
            if not has_pages:
                if len(self.target) + length + 1 > 2 * self.length + OUTPUT_SLACK:
                    continue
                offset = len(self.target)
                self.target += self.source[start : start + length] + b"\n"
            if holds_catalog:
                self.catalog_spans.append((start, length))
                kind = "catalog"
            elif has_page:
                self.pages.append((number, parent))
                kind = "page"
            elif has_pages:
                no_parent = self.find_kids(start, length, number)
                if not no_parent and parent != 0:
                    for i, (n, _) in enumerate(self.nodes):
                        if n == number:
                            self.nodes[i] = (number, parent)
                            break
                    else:
                        self.nodes.append((number, parent))
                self.node_spans[number] = (start, length)
                kind = "node"
            else:
                kind = "object"
            if not has_pages:
                self.put_object(number, offset, kind, parent if kind == "page" else 0)

    def put_object(self, number, offset, kind, page_parent=0):
        self.objects[number] = (offset, kind, page_parent)

    def find_kids(self, start, length, number):
        if start >= self.length or start + length > self.length:
            return False
        no_parent = False
        kids_found = False
        for position, size in self.pieces(start, length):
            partial = size < PIECE
            if kids_found and not partial:
                continue
            piece = self.source[position : position + size]
            if not no_parent and b"/Parent" not in piece:
                no_parent = True
            if not kids_found:
                at = piece.find(b"/Kids")
                if at >= 0 and position - start + at > 0:
                    self.parse_kids(position + at, length, number)
                    kids_found = True
        return no_parent

    def parse_kids(self, position, length, number):
        text = cut_at_zero(self.source[position : position + length])
        open_at = text.find(b"[")
        close_at = text.find(b"]")
        if close_at < 0 or (open_at >= 0 and close_at < open_at):
            return
        inner = text[open_at:close_at] if open_at >= 0 else text[: close_at + 1]
        for unwanted in (b"[", b"\r", b"\n"):
            inner = inner.replace(unwanted, b"")
        inner = inner.replace(b"0 R", b"")
        inner = inner.replace(b" ", b"\\")
        if inner and not inner.endswith(b"\\"):
            inner += b"\\"
        self.kids = [pair for pair in self.kids if pair[0] != number]
        for field in inner.split(b"\\"):
            if field:
                kid = c_integer(field)
                if valid_number(kid):
                    self.kids.append((number, kid))

    # ---- step 3 -------------------------------------------------------------------------------
    def page_numbers(self):
        return self._page_numbers

    def page_parents(self):
        return self._page_parents

    def kids_rule(self, number, into):
        appended = False
        page_numbers = self.page_numbers()
        page_parents = self.page_parents()
        for parent, kid in self.kids:
            if parent == number and kid != 0 and kid not in into and (kid in page_numbers or kid in page_parents):
                into.append(kid)
                appended = True
        return appended

    def parent_rule(self, number, into):
        for n, p in self.nodes:
            if p == number and n not in into:
                into.append(n)
        for n, p in self.pages:
            if p == number and n not in into:
                into.append(n)

    def own_kids(self, number):
        kids = []
        if not self.kids_rule(number, kids):
            self.parent_rule(number, kids)
        return kids

    def find_top_nodes(self):
        top = []
        started = set()
        parents = {}
        for n, p in self.nodes:
            parents.setdefault(n, p)
        for n, _ in self.nodes:
            if n in started:
                continue
            started.add(n)
            if n in top:
                continue
            q = n
            visited = {q}
            while q in parents and parents[q] != q:
                q = parents[q]
                if q in visited:
                    break
                visited.add(q)
            if q not in top:
                top.append(q)
        return top

    def order_top_nodes(self, top):
        ordered = []
        for _, kid in self.kids:
            if kid in top and kid not in ordered:
                ordered.append(kid)
        for n in top:
            if n not in ordered:
                ordered.append(n)
        return ordered

    def write_pages_node(self, kids, number, parent, root, count):
        self.put_object(number, len(self.target), "tree")
        text = b"%d 0 obj\r\n<< \r\n/Type /Pages \r\n/Kids [ " % number
        for kid in kids:
            text += b"%d 0 R " % kid
        text += b"]\r\n/Count %d \r\n" % count
        if not root:
            text += b"/Parent %d 0 R \r\n" % parent
        end = b">>\r\nendobj\r\n"
        room = max(0, self.output_limit() - (len(self.target) + len(text) + len(end)))
        text += self.node_entries(self.old_root() if root else number, room)
        self.target += text + end

    def output_limit(self):
        return 2 * self.length + OUTPUT_SLACK

    def node_entries(self, number, room):
        """Entries of the node last read under number, from as much of its text as room and the reading
        allowance take."""
        if number not in self.node_spans:
            return b""
        start, length = self.node_spans[number]
        length = min(length, room, self.entry_reads_left)
        self.entry_reads_left -= length
        return inherited_entries(self.source[start : start + length])

    def old_root(self):
        """The node the kept catalog names, when one was read under that number; else 0."""
        if not self.catalog_complete:
            return 0
        text = self.source[self.catalog_start : self.catalog_start + min(self.catalog_length, PIECE)]
        named = catalog_pages_number(text)
        return named if named in self.node_spans else 0

    def keep_catalog(self):
        """The newest complete catalog of at most 64 KiB, else the first (which is then not copied)."""
        if not self.catalog_spans:
            return
        kept = self.catalog_spans[0]
        for start, length in reversed(self.catalog_spans):
            if length <= PIECE and catalog_is_complete(self.source[start : start + length]):
                kept = (start, length)
                self.catalog_complete = True
                break
        self.catalog_start, self.catalog_length = kept

    def write_catalog(self, root):
        self.put_object(self.catalog_number, len(self.target), "tree")
        if self.catalog_complete:
            data = self.source[self.catalog_start : self.catalog_start + min(self.catalog_length, PIECE)]
            obj_at = data.find(b"obj")
            pages_at = data.find(b"/Pages", obj_at) if obj_at >= 0 else -1
            r_at = data.find(b"R", pages_at) if pages_at >= 0 else -1
            if r_at >= 0:
                self.target += b"%d 0 obj" % self.catalog_number
                self.target += data[obj_at + 3 : pages_at]
                self.target += b"/Pages %d 0 R" % root
                self.target += data[r_at + 1 :]
                self.target += b"\r\n"
                return
        self.target += b"%d 0 obj\r\n<< \r\n/Type /Catalog \r\n/Pages %d 0 R\r\n>> \r\nendobj\r\n" % (
            self.catalog_number,
            root,
        )

    def can_be_node(self, number):
        """Not 0, not a page, not a copied object: writing a node under it would hide nothing."""
        return number != 0 and number not in self._page_numbers and number not in self._copied

    def plan_tree(self, top):
        root = self.root_number
        nodes = []
        for _, parent in self.pages:
            if self.can_be_node(parent) and parent not in nodes:
                nodes.append(parent)
        for _, parent in self.nodes:
            if self.can_be_node(parent) and parent not in nodes:
                nodes.append(parent)
        own = {n: self.own_kids(n) for n in nodes}
        # the parent of each node: the first written node holding it among its own kids, from the /Kids
        # arrays naming it, then from its own /Parent; else the root
        parent_of = {}
        for n in nodes:
            candidates = [p for p, kid in self.kids if kid == n]
            candidates += [p for m, p in self.nodes if m == n][:1]
            parent_of[n] = root
            for c in candidates:
                if c != n and c in own and n in own[c]:
                    parent_of[n] = c
                    break
        # a chain that comes back to itself is cut where it closes
        done = set()
        for n in nodes:
            path = []
            walker = n
            while walker != root and walker not in done:
                if walker in path:
                    parent_of[path[-1]] = root
                    break
                path.append(walker)
                walker = parent_of[walker]
            done.update(path)
        # the home of each copied page
        home = {}
        for number, (_, kind, page_parent) in self.objects.items():
            if kind != "page":
                continue
            if page_parent in own:
                home[number] = page_parent
            else:
                home[number] = next((n for n in nodes if number in own[n]), root)

        def belongs(kid, node):
            if kid in home:
                return home[kid] == node
            return parent_of.get(kid) == node

        kids = {n: [k for k in own[n] if belongs(k, n)] for n in nodes}
        root_kids = []
        for t in self.order_top_nodes(top):
            if t in own and belongs(t, root) and t not in root_kids:
                root_kids.append(t)
        for n in nodes:
            if belongs(n, root) and n not in root_kids:
                root_kids.append(n)
        for number, _ in self.pages:
            if belongs(number, root) and number not in root_kids:
                root_kids.append(number)

        # counts bottom-up; the planned nodes form a tree, which may be thousands of levels deep
        counts = {}
        for n in nodes:
            stack = [n]
            while stack:
                x = stack[-1]
                waiting = [k for k in kids[x] if k in kids and k not in counts]
                if waiting:
                    stack.extend(waiting)
                    continue
                counts[x] = sum(counts[k] if k in kids else 1 for k in kids[x])
                stack.pop()
        root_count = sum(counts[k] if k in kids else 1 for k in root_kids)
        return nodes, parent_of, kids, counts, root_kids, root_count

    def build_page_tree(self):
        # the records no longer change from here on
        self._page_numbers = {n for n, _ in self.pages}
        self._page_parents = {p for _, p in self.pages if p != 0}
        self._copied = set(self.objects)
        self.pages.sort(key=lambda r: r[0])
        self.nodes.sort(key=lambda r: r[0])
        self.keep_catalog()
        self.entry_reads_left = self.output_limit()
        highest = max(
            [0]
            + [n for n, _ in self.pages]
            + list(self.objects)
            + [n for n, _ in self.nodes]
            + [p for _, p in self.pages]
            + [p for _, p in self.nodes]
        )
        self.root_number = highest + 1
        self.catalog_number = highest + 2
        self.catalog_text = b"%d" % (highest + 2)
        top = self.find_top_nodes()
        nodes, parent_of, kids, counts, root_kids, root_count = self.plan_tree(top)
        written = set()
        for _, parent in self.pages + self.nodes:
            if parent in parent_of and parent not in written:
                written.add(parent)
                self.write_pages_node(kids[parent], parent, parent_of[parent], False, counts[parent])
        self.write_pages_node(root_kids, self.root_number, 0, True, root_count)
        self.write_catalog(self.root_number)

    # ---- step 4 -------------------------------------------------------------------------------
    def write_xref(self):
        table = sorted(self.objects.items())
        self.start_xref = len(self.target)
        self.target += b"xref\n"
        self.target += b"0 %d\n" % (self.catalog_number + 1)
        self.size = self.catalog_number + 1
        following = 0
        for number, (offset, _, _) in table:
            while following < number:
                self.target += b"0000000000 65535 f \n"
                following += 1
            self.target += b"%010d 00000 n\r\n" % offset
            following = number + 1

    def id_text(self):
        if self.last_id == 0:
            return b""
        text = cut_at_zero(self.source[self.last_id : self.last_id + 3000])
        close = text.find(b"]", 1)
        if close <= 0 or not ID_ARRAY.fullmatch(text[: close + 1]):
            return b""
        return text[:close] + b"]\r\n"

    def encrypt_text(self):
        if self.last_encrypt == 0:
            return b""
        text = cut_at_zero(self.source[self.last_encrypt : self.last_encrypt + 3000])
        ends = [text.find(b"\r"), text.find(b"\n"), text.find(b">>"), text.find(b"/", 1)]
        ends = [e for e in ends if e > 0]
        if not ends or not ENCRYPT_REFERENCE.fullmatch(text[: min(ends)]):
            return b""
        return text[: min(ends)] + b"\r\n"

    def info_text(self):
        if self.last_info == 0:
            return b""
        data = self.source[self.last_info + 5 : self.last_info + 3000]
        i = 0

        def skip_white(at):
            while at < len(data) and data[at] in WHITE:
                at += 1
            return at

        def digits(at):
            end = at
            while end < len(data) and 48 <= data[end] <= 57:
                end += 1
            return end

        i = skip_white(i)
        number_end = digits(i)
        if number_end == i:
            return b""
        number = int(data[i:number_end])
        i = skip_white(number_end)
        if i == number_end:
            return b""
        generation_end = digits(i)
        if generation_end == i:
            return b""
        generation = int(data[i:generation_end])
        i = skip_white(generation_end)
        if i == generation_end or i >= len(data) or data[i] != ord("R"):
            return b""
        if not 1 <= number <= MAX_OBJECT_NUMBER or generation > 65535:
            return b""
        entry = self.objects.get(number)
        if entry is None or entry[1] != "object":
            return b""
        return b"/Info %d %d R\r\n" % (number, generation)

    def write_trailer(self):
        encrypt = self.encrypt_text()
        head = b"trailer\r\n<<\r\n"
        if encrypt:
            head += encrypt + self.id_text()
        head += self.info_text()
        self.target += head + b"/Size %d\r\n/Root %s 0 R \r\n>>\r\nstartxref\r\n%d\r\n%%%%EOF\n" % (
            self.size,
            self.catalog_text,
            self.start_xref,
        )

    # ---- driver -------------------------------------------------------------------------------
    def run(self):
        self.write_header()
        if self.length:
            self.scan_tokens()
        self.read_objects()
        self.build_page_tree()
        if not self.pages:
            return False, "No data found", None
        self.write_xref()
        self.write_trailer()
        return True, "", bytes(self.target)


# The trailer's /Encrypt and /ID are copied as text only when they are a reference and an array of two
# strings (or one): anything else would leave a trailer no reader can parse.
_W = rb"[ \t\r\n\f]"
_STRING = rb"(?:<[0-9A-Fa-f \t\r\n\f]*>|\((?:[^()\\]|\\[\s\S])*\))"
ENCRYPT_REFERENCE = re.compile(rb"/Encrypt" + _W + rb"+[0-9]+" + _W + rb"+[0-9]+" + _W + rb"+R" + _W + rb"*")
ID_ARRAY = re.compile(rb"/ID" + _W + rb"*\[" + _W + rb"*" + _STRING + _W + rb"*(?:" + _STRING + rb")?" + _W + rb"*\]")


def repair(source):
    """(succeeded, message, target bytes or None) for one source."""
    return Repair(bytes(source)).run()
