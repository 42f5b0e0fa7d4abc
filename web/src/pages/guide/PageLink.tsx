import { useNavigate } from '../../frame/navigation';
import { pageLabel, type PageId } from '../../frame/pages';

// A link-styled button to a page, named by the page's label unless told.
export function PageLink({ page, children }: { page: PageId; children?: string }) {
  const navigate = useNavigate();
  return (
    <button type="button" className="link-button" onClick={() => navigate(page)}>
      {children ?? pageLabel(page)}
    </button>
  );
}
