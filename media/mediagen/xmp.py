"""XMP packets of editing metadata carried by the clips, tracks and tiles."""

import uuid
from xml.sax.saxutils import escape

# Fixed stamps keep the output byte-for-byte reproducible.
CREATE_DATE = "2025-01-04T12:30:00+09:00"
CREATOR_TOOL = "Quillorent media generator"
_NAMESPACE = uuid.UUID("6b1f3d52-0c55-4e6a-9b8e-3f1f4c3a7d10")


def document_id(name: str) -> str:
    """A stable document id derived from the media's name."""
    return "xmp.did:" + str(uuid.uuid5(_NAMESPACE, name))


def packet(title: str, mime_type: str) -> bytes:
    """A complete, read-only XMP packet (UTF-8) naming the media and its tool."""
    body = (
        '<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"?>\n'
        '<x:xmpmeta xmlns:x="adobe:ns:meta/">\n'
        ' <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">\n'
        '  <rdf:Description rdf:about=""\n'
        '    xmlns:dc="http://purl.org/dc/elements/1.1/"\n'
        '    xmlns:xmp="http://ns.adobe.com/xap/1.0/"\n'
        '    xmlns:xmpMM="http://ns.adobe.com/xap/1.0/mm/"\n'
        f'   dc:format="{escape(mime_type)}"\n'
        f'   xmp:CreateDate="{CREATE_DATE}"\n'
        f'   xmp:MetadataDate="{CREATE_DATE}"\n'
        f'   xmp:CreatorTool="{escape(CREATOR_TOOL)}"\n'
        f'   xmpMM:DocumentID="{document_id(title)}">\n'
        '   <dc:title>\n'
        '    <rdf:Alt>\n'
        f'     <rdf:li xml:lang="x-default">{escape(title)}</rdf:li>\n'
        '    </rdf:Alt>\n'
        '   </dc:title>\n'
        '  </rdf:Description>\n'
        ' </rdf:RDF>\n'
        '</x:xmpmeta>\n'
        '<?xpacket end="r"?>'
    )
    return body.encode("utf-8")
